// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nv {

// What the chooser says when "Restore" is clicked with nothing checked.
inline constexpr char kNoBackupsSelected[] =
    "Number of selected Skype backups is 0. Cannot continue.";

// The chooser of the restore from FTP (TForm4): the user checks the archives to restore among
// the names the server listed. Implemented by the window; tests answer from a script.
class ArchiveChooser {
 public:
  virtual ~ArchiveChooser() = default;

  // Shows `names` in alphabetical order, each with a check box, and waits for the user. "Restore"
  // is enabled only when there is a name and closes only with at least one checked. The checked
  // names in the list's (alphabetical) order; no value when the user cancelled or closed it.
  virtual std::optional<std::vector<std::string>> Choose(const std::vector<std::string>& names) = 0;
};

}  // namespace nv
