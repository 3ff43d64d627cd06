// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "jobs/archive_chooser.h"
#include "platform/dialogs.h"

namespace nv::cli {

// The names in the order in which the chooser window shows them: letters compared without regard
// to case, equal names in the server's order.
std::vector<std::string> ChooserOrder(std::vector<std::string> names);

// The chooser of the restore from FTP for `remote list`: prints the server's archives, one a
// line in the chooser's order, and chooses none (as Cancel), so nothing is restored.
class ArchiveLister final : public ArchiveChooser {
 public:
  explicit ArchiveLister(std::ostream& out) : out_(out) {}
  std::optional<std::vector<std::string>> Choose(const std::vector<std::string>& names) override;
  // The server's list was printed.
  bool listed() const { return listed_; }

 private:
  std::ostream& out_;
  bool listed_ = false;
};

// The chooser of the restore from FTP for `remote restore NAME...`: checks the archives named on
// the command line. A name matches an entry of the server's list as it is, or the entry's last
// part after "/" or "\". When a name matches none, `dialogs` says so and nothing is chosen.
class ArchivesByName final : public ArchiveChooser {
 public:
  ArchivesByName(std::vector<std::string> names, Dialogs& dialogs)
      : names_(std::move(names)), dialogs_(dialogs) {}
  // The matched entries in the chooser's order, each once.
  std::optional<std::vector<std::string>> Choose(const std::vector<std::string>& names) override;

 private:
  std::vector<std::string> names_;
  Dialogs& dialogs_;
};

}  // namespace nv::cli
