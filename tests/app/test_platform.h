// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace nv::test {

// A platform for window tests: what the machine cannot give (other users, being an
// administrator, a chosen logon name) is set by the test, shell "Open" is recorded instead of
// run, and everything else goes to `inner` (the real platform) when there is one.
class TestPlatform final : public Platform {
 public:
  explicit TestPlatform(std::unique_ptr<Platform> inner = nullptr) : inner_(std::move(inner)) {}

  std::string logon_name = "anna";
  bool administrator = false;
  std::vector<std::string> users;   // empty: the enumeration fails
  std::string application_data;     // empty: the inner platform's (or none)
  std::vector<std::string> opened;  // every ShellOpen target, in order

  Result<std::unique_ptr<RegistryKey>> OpenUserKey(std::string_view path, bool create) override {
    if (inner_) return inner_->OpenUserKey(path, create);
    return std::unique_ptr<RegistryKey>();
  }
  Result<std::unique_ptr<RegistryTransaction>> BeginUserRegistryTransaction() override {
    if (inner_) return inner_->BeginUserRegistryTransaction();
    return Platform::BeginUserRegistryTransaction();
  }
  std::string ApplicationDataFolder() override {
    if (!application_data.empty() || !inner_) return application_data;
    return inner_->ApplicationDataFolder();
  }
  std::string ExecutableFolder() override { return inner_ ? inner_->ExecutableFolder() : ""; }
  std::optional<std::string> HomeFolderOf(const std::string& account) override {
    return inner_ ? inner_->HomeFolderOf(account) : std::nullopt;
  }
  std::optional<std::string> LogonName() override { return logon_name; }
  std::string ComputerName() override { return "testhost"; }
  bool IsAdministrator() override { return administrator; }
  Result<std::vector<UserAccount>> EnumerateUsers(const std::string&) override {
    if (users.empty()) return MakeError("no users");
    std::vector<UserAccount> accounts;
    for (const std::string& name : users) accounts.push_back({"", name, ""});
    return accounts;
  }
  std::vector<ProcessInfo> ListProcesses() override { return {}; }
  bool TerminateProcess(int) override { return false; }
  bool ShellOpen(const std::string& target) override {
    opened.push_back(target);
    return true;
  }
  Result<void> SetStartWithSystem(bool) override { return {}; }

 private:
  std::unique_ptr<Platform> inner_;
};

}  // namespace nv::test
