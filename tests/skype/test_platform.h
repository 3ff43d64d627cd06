// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace nv::test {

// The machine's own platform, except for what it cannot give a test: other users of the
// computer, their homes, the logon name and being an administrator. Folders default to the
// real ones (the temporary home of TempHome); processes are the machine's real ones, but with
// `visible_pids` set a test sees, and so can end, only the processes it started itself.
class TestPlatform final : public Platform {
 public:
  TestPlatform() : real_(CreateSystemPlatform()) {}

  std::optional<std::string> app_data_folder;
  std::optional<std::string> executable_folder;
  std::optional<std::string> logon_name = "anna";
  std::string computer_name = "testbox";
  bool administrator = false;
  std::optional<std::vector<UserAccount>> users;  // no value: the enumeration fails
  std::map<std::string, std::string> homes;
  std::optional<std::set<int>> visible_pids;
  std::set<int> protected_pids;  // as another user's processes: they may not be ended

  std::vector<std::string> enumerated_servers;
  std::vector<std::string> opened;

  void SetUsers(const std::vector<std::string>& names) {
    users.emplace();
    for (const std::string& name : names) users->push_back({"", name, ""});
  }

  Result<std::unique_ptr<RegistryKey>> OpenUserKey(std::string_view path, bool create) override {
    return real_->OpenUserKey(path, create);
  }
  Result<std::unique_ptr<RegistryTransaction>> BeginUserRegistryTransaction() override {
    return real_->BeginUserRegistryTransaction();
  }
  std::string ApplicationDataFolder() override {
    return app_data_folder ? *app_data_folder : real_->ApplicationDataFolder();
  }
  std::string ExecutableFolder() override {
    return executable_folder ? *executable_folder : real_->ExecutableFolder();
  }
  std::optional<std::string> HomeFolderOf(const std::string& account) override {
    const auto it = homes.find(account);
    if (it == homes.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> LogonName() override { return logon_name; }
  std::string ComputerName() override { return computer_name; }
  bool IsAdministrator() override { return administrator; }
  Result<std::vector<UserAccount>> EnumerateUsers(const std::string& server) override {
    enumerated_servers.push_back(server);
    if (!users) return MakeError("enumeration failed");
    return *users;
  }

  std::vector<ProcessInfo> ListProcesses() override {
    std::vector<ProcessInfo> processes = real_->ListProcesses();
    if (visible_pids) {
      std::erase_if(processes,
                    [&](const ProcessInfo& p) { return !visible_pids->contains(p.pid); });
    }
    return processes;
  }
  bool TerminateProcess(int pid) override {
    return !protected_pids.contains(pid) && real_->TerminateProcess(pid);
  }
  bool ShellOpen(const std::string& target) override {
    opened.push_back(target);
    return real_->ShellOpen(target);
  }
  Result<void> SetStartWithSystem(bool enabled) override {
    return real_->SetStartWithSystem(enabled);
  }

 private:
  std::unique_ptr<Platform> real_;
};

}  // namespace nv::test
