// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace nv {

// Dialogs with nobody to ask: boxes vanish, questions are answered No, choosers are cancelled.
// For tools that run without a user; override what a tool wants to see.
class NullDialogs : public Dialogs {
 public:
  void Information(const std::string&) override {}
  void Warning(const std::string&) override {}
  void Error(const std::string&) override {}
  bool Confirm(const std::string&) override { return false; }
  bool OkCancel(const std::string&) override { return false; }
  std::vector<std::string> OpenFiles(const std::string&, const std::string&,
                                     const std::string&) override {
    return {};
  }
  std::optional<std::string> PickFolder(const std::string&, const std::string&) override {
    return std::nullopt;
  }
};

}  // namespace nv
