// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/platform.h"

#include <windows.h>

#include "platform/win32/processes.h"
#include "platform/win32/registry.h"
#include "platform/win32/security.h"
#include "platform/win32/shell.h"
#include "platform/win32/user_folders.h"
#include "platform/win32/users.h"
#include "platform/win32/wide.h"

namespace nv {

namespace {

// Implements the Platform interface for Windows by forwarding nearly every call to a function of
// the win32 namespace. The object holds no state, so separate instances behave alike. Failures
// keep the form the called function gives them: a Result, an empty optional or false.
// CreateSystemPlatform is the way to obtain an instance, since the class is local to its source.
class Win32Platform final : public Platform {
 public:
  Result<std::unique_ptr<RegistryKey>> OpenUserKey(std::string_view path, bool create) override {
    // The empty root puts `path` directly below HKEY_CURRENT_USER.
    return win32::OpenUserRegistryKey({}, path, create);
  }

  std::string ApplicationDataFolder() override { return win32::ApplicationDataFolder(); }

  std::string ExecutableFolder() override { return win32::ExecutableFolder(); }

  std::optional<std::string> HomeFolderOf(const std::string& account) override {
    return win32::ProfileFolderOf(account);
  }

  std::optional<std::string> LogonName() override { return win32::ThreadUserName(); }

  std::string ComputerName() override {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // On entry the size counts the terminator, on success it does not, so the view below takes
    // exactly `size` characters.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) return {};
    return win32::Utf8(std::wstring_view(name, size));
  }

  // True tells of membership in the group, not that elevated rights are in force.
  bool IsAdministrator() override { return win32::TokenHasAdministratorsGroup(); }

  Result<std::vector<UserAccount>> EnumerateUsers(const std::string& server) override {
    return win32::EnumerateNormalUsers(server);
  }

  std::vector<ProcessInfo> ListProcesses() override { return win32::SnapshotProcesses(); }

  bool TerminateProcess(int pid) override { return win32::EndProcess(pid); }

  bool ShellOpen(const std::string& target) override { return win32::ShellOpenVerb(target); }

  // The start-up list value that the settings write under ...\CurrentVersion\Run is what
  // Windows itself starts at log-on; there is nothing else to keep in step.
  Result<void> SetStartWithSystem(bool) override { return {}; }
};

}  // namespace

std::unique_ptr<Platform> CreateSystemPlatform() { return std::make_unique<Win32Platform>(); }

}  // namespace nv
