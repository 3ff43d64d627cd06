// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <climits>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/posix/autostart.h"
#include "platform/posix/processes.h"
#include "platform/posix/registry_store.h"
#include "platform/posix/shell.h"
#include "platform/posix/user_folders.h"
#include "platform/posix/users.h"

namespace nv {

namespace {

// Implements the platform interface on POSIX systems, mostly by passing requests on to functions
// of nv::posix. The one state it keeps is the registry file object: opening a key and beginning a
// transaction both fetch it through Registry(), so they work on the same object as long as the
// file path stays the same. Other code gets the class only as a Platform, from
// CreateSystemPlatform.
constexpr const char* kPasswordFile = "/etc/passwd";
constexpr const char* kLoginDefsFile = "/etc/login.defs";

class PosixPlatform final : public Platform {
 public:
  Result<std::unique_ptr<RegistryKey>> OpenUserKey(std::string_view path, bool create) override {
    return posix::OpenRegistryFileKey(Registry(), path, create);
  }
  Result<std::unique_ptr<RegistryTransaction>> BeginUserRegistryTransaction() override {
    return posix::BeginRegistryFileTransaction(Registry());
  }

  std::string ApplicationDataFolder() override { return posix::HomeFolder(); }

  std::string ExecutableFolder() override {
    const std::string executable = posix::ExecutablePath();
    // The last slash is kept, so "/opt/app" gives "/opt/". A path without a slash, an empty one
    // included, gives an empty folder.
    const std::size_t slash = executable.rfind('/');
    return slash == std::string::npos ? std::string() : executable.substr(0, slash + 1);
  }

  std::optional<std::string> HomeFolderOf(const std::string& account) override {
    return posix::HomeFolderOfAccount(account);
  }

  std::optional<std::string> LogonName() override { return posix::EffectiveUserName(); }

  std::string ComputerName() override {
    // The array starts zeroed and gethostname gets one byte less than its size, so the name ends
    // with a zero even if it was cut off.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
  }

  bool IsAdministrator() override { return posix::EffectiveUserIsAdministrator(); }

  // Only the local computer's accounts exist here; `server` names no other machine.
  Result<std::vector<UserAccount>> EnumerateUsers(const std::string&) override {
    return posix::ReadNormalUsers(kPasswordFile, kLoginDefsFile);
  }

  std::vector<ProcessInfo> ListProcesses() override { return posix::ListProcessesIn("/proc"); }

  bool TerminateProcess(int pid) override { return posix::KillProcess(pid); }

  bool ShellOpen(const std::string& target) override { return posix::OpenWithShell(target); }

  Result<void> SetStartWithSystem(bool enabled) override { return posix::SetAutostart(enabled); }

 private:
  // Looked up at each use: the environment decides which file is the registry. The parsed file
  // is kept while it stays the same file.
  const std::shared_ptr<posix::RegistryFile>& Registry() {
    std::string file = posix::RegistryFilePath();
    // `registry_` is null before the first use. A different path replaces the object; an old one
    // still shared elsewhere lives until its last owner lets go.
    if (!registry_ || registry_->name() != file) {
      registry_ = std::make_shared<posix::RegistryFile>(std::move(file));
    }
    return registry_;
  }

  std::shared_ptr<posix::RegistryFile> registry_;
};

}  // namespace

std::unique_ptr<Platform> CreateSystemPlatform() { return std::make_unique<PosixPlatform>(); }

}  // namespace nv
