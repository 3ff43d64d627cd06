// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "platform/platform.h"

namespace nv {

// The platform as the windowed program sees it: everything goes to `inner`, except that the
// shell "Open" of a mailto: or web address goes to the desktop's opener.
class GuiPlatform final : public Platform {
 public:
  explicit GuiPlatform(std::unique_ptr<Platform> inner) : inner_(std::move(inner)) {}

  Result<std::unique_ptr<RegistryKey>> OpenUserKey(std::string_view path, bool create) override {
    return inner_->OpenUserKey(path, create);
  }
  Result<std::unique_ptr<RegistryTransaction>> BeginUserRegistryTransaction() override {
    return inner_->BeginUserRegistryTransaction();
  }
  std::string ApplicationDataFolder() override { return inner_->ApplicationDataFolder(); }
  std::string ExecutableFolder() override { return inner_->ExecutableFolder(); }
  std::optional<std::string> HomeFolderOf(const std::string& account) override {
    return inner_->HomeFolderOf(account);
  }
  std::optional<std::string> LogonName() override { return inner_->LogonName(); }
  std::string ComputerName() override { return inner_->ComputerName(); }
  bool IsAdministrator() override { return inner_->IsAdministrator(); }
  Result<std::vector<UserAccount>> EnumerateUsers(const std::string& server) override {
    return inner_->EnumerateUsers(server);
  }
  std::vector<ProcessInfo> ListProcesses() override { return inner_->ListProcesses(); }
  bool TerminateProcess(int pid) override { return inner_->TerminateProcess(pid); }
  bool ShellOpen(const std::string& target) override;
  Result<void> SetStartWithSystem(bool enabled) override {
    return inner_->SetStartWithSystem(enabled);
  }

 private:
  std::unique_ptr<Platform> inner_;
};

// Whether the shell "Open" of `target` is an address for the desktop's opener.
bool IsDesktopAddress(const std::string& target);

}  // namespace nv
