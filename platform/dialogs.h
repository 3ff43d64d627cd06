// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nv {

// Everything the program asks or tells the user in a modal box goes through here, so the core
// never opens a window: the GUI answers with real boxes, tests answer from a script.
// Texts are the program's fixed English messages; "\r" in them is a line break.
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // An information box ("i" icon, OK).
  virtual void Information(const std::string& text) = 0;
  // A warning box (warning icon, OK).
  virtual void Warning(const std::string& text) = 0;
  // An error box (error icon, OK).
  virtual void Error(const std::string& text) = 0;
  // A confirmation box ("?" icon, Yes and No). True for Yes.
  virtual bool Confirm(const std::string& text) = 0;
  // An information box with OK and Cancel (the next-disk prompt). True for OK.
  virtual bool OkCancel(const std::string& text) = 0;

  // The open dialog for archives: title, filter in the form "Skype backup (*.bck)|*.bck", the
  // folder it opens in. Several existing files may be chosen; empty when cancelled.
  virtual std::vector<std::string> OpenFiles(const std::string& title, const std::string& filter,
                                             const std::string& folder) = 0;
  // The folder picker with `start` selected. No value when cancelled.
  virtual std::optional<std::string> PickFolder(const std::string& title,
                                                const std::string& start) = 0;

  // A box asking for a passphrase, which is not shown as it is typed. No value when cancelled;
  // a seam that cannot ask answers so.
  virtual std::optional<std::string> AskPassphrase(const std::string& /*text*/) {
    return std::nullopt;
  }
  // A box asking for a new passphrase twice: a value only when both were the same and not empty.
  virtual std::optional<std::string> AskNewPassphrase(const std::string& /*text*/) {
    return std::nullopt;
  }
  // The save dialog for one new file: title, filter as for OpenFiles, the folder it opens in.
  virtual std::optional<std::string> SaveFile(const std::string& /*title*/,
                                              const std::string& /*filter*/,
                                              const std::string& /*folder*/) {
    return std::nullopt;
  }
};

}  // namespace nv
