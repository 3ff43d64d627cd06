// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace nv {

// A platform that gives nothing: no registry, no users, no processes. For tools that run the
// archive component on files alone; override what a tool does need.
class NullPlatform : public Platform {
 public:
  Result<std::unique_ptr<RegistryKey>> OpenUserKey(std::string_view, bool) override {
    return MakeError("no registry");
  }
  std::string ApplicationDataFolder() override { return {}; }
  std::string ExecutableFolder() override { return "/"; }
  std::optional<std::string> HomeFolderOf(const std::string&) override { return std::nullopt; }
  std::optional<std::string> LogonName() override { return std::nullopt; }
  std::string ComputerName() override { return {}; }
  bool IsAdministrator() override { return false; }
  Result<std::vector<UserAccount>> EnumerateUsers(const std::string&) override {
    return std::vector<UserAccount>{};
  }
  std::vector<ProcessInfo> ListProcesses() override { return {}; }
  bool TerminateProcess(int) override { return false; }
  bool ShellOpen(const std::string&) override { return false; }
  Result<void> SetStartWithSystem(bool) override { return {}; }
};

}  // namespace nv
