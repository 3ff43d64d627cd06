// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace nv::posix {
class RegistryFile;
}

namespace nv::test {

// The one platform of the tests: what the machine cannot give a test (other users and their
// homes, being an administrator, a chosen logon name, processes to end, a shell that must not
// run) is set in its fields, and each part that a test wants from the machine itself goes to
// CreateSystemPlatform() when its flag in `system` is set. Under TempHome the machine's registry
// and home are those of the temporary home.
class FakePlatform final : public Platform {
 public:
  // The parts that the machine's own platform answers instead of the fields.
  struct System {
    bool registry = false;   // the registry file that the environment names
    bool folders = false;    // the folders that `application_data`, `executable_folder` leave open
    bool homes = false;      // the homes of accounts that `homes` does not name
    bool processes = false;  // the machine's processes, narrowed by the filters below
    bool shell = false;      // ShellOpen runs the target after recording it
    bool autostart = false;  // SetStartWithSystem changes the log-on entry
  };

  FakePlatform();
  explicit FakePlatform(System parts);
  ~FakePlatform() override;
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  System system;

  // Registry without system.registry: the POSIX store over this file (a temporary one); empty:
  // there is no registry and every open fails.
  std::string registry_file;
  // False: a transaction writes each change at once, as on a registry without transactions.
  bool registry_transactions = true;

  // No value: the machine's (with system.folders), else empty and "/".
  std::optional<std::string> application_data;
  std::optional<std::string> executable_folder;

  std::optional<std::string> logon_name = "anna";
  std::string computer_name = "testbox";
  bool administrator = false;
  // No value: the enumeration fails.
  std::optional<std::vector<UserAccount>> users;
  std::vector<std::string> enumerated_servers;  // the server of every enumeration, in order
  std::map<std::string, std::string> homes;
  // The logon name's home is the application-data folder, as on a real machine.
  bool own_home_is_application_data = false;

  // The processes without system.processes; TerminateProcess ends (removes) them.
  std::vector<ProcessInfo> processes;
  // With system.processes: a test sees only these, or only its own children, so tests running
  // side by side never end each other's processes.
  std::optional<std::set<int>> visible_pids;
  bool only_own_children = false;
  std::set<int> protected_pids;  // as another user's processes: they may not be ended
  std::vector<int> terminated;   // every TerminateProcess pid, in order

  std::vector<std::string> opened;  // every ShellOpen target, in order
  bool shell_open_result = true;    // what ShellOpen answers without system.shell

  std::optional<bool> start_with_system;  // the last SetStartWithSystem value

  // Sets `users` to accounts of these names.
  void SetUsers(const std::vector<std::string>& names);
  // The names of `users`; none when the enumeration fails.
  std::vector<std::string> UserNames() const;

  Result<std::unique_ptr<RegistryKey>> OpenUserKey(std::string_view path, bool create) override;
  Result<std::unique_ptr<RegistryTransaction>> BeginUserRegistryTransaction() override;
  std::string ApplicationDataFolder() override;
  std::string ExecutableFolder() override;
  std::optional<std::string> HomeFolderOf(const std::string& account) override;
  std::optional<std::string> LogonName() override { return logon_name; }
  std::string ComputerName() override { return computer_name; }
  bool IsAdministrator() override { return administrator; }
  Result<std::vector<UserAccount>> EnumerateUsers(const std::string& server) override;
  std::vector<ProcessInfo> ListProcesses() override;
  bool TerminateProcess(int pid) override;
  bool ShellOpen(const std::string& target) override;
  Result<void> SetStartWithSystem(bool enabled) override;

 private:
  std::unique_ptr<Platform> system_;
  std::shared_ptr<posix::RegistryFile> registry_;  // POSIX only
};

// Everything of the machine but its accounts (users, homes, logon name, administrator).
inline constexpr FakePlatform::System kSystemButAccounts{.registry = true,
                                                         .folders = true,
                                                         .homes = false,
                                                         .processes = true,
                                                         .shell = true,
                                                         .autostart = true};

}  // namespace nv::test
