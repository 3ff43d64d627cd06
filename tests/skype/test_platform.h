// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <signal.h>
#include <unistd.h>
#include <cstdio>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace nv::test {

// A platform for what the machine cannot give a test: other users of the computer, their
// homes and being an administrator. Processes are the machine's real ones, read from /proc;
// with `only_own_children` a test sees (and so can end) nothing but what it started itself.
class TestPlatform final : public Platform {
 public:
  std::string app_data_folder;
  std::string executable_folder = "/nonexistent/program/";
  std::optional<std::string> logon_name = "anna";
  std::string computer_name = "testbox";
  bool administrator = false;
  std::optional<std::vector<UserAccount>> users;  // no value: the enumeration fails
  std::map<std::string, std::string> homes;
  bool only_own_children = true;
  std::set<int> protected_pids;  // as another user's processes: they may not be ended

  std::vector<std::string> enumerated_servers;
  std::vector<std::string> opened;

  void SetUsers(const std::vector<std::string>& names) {
    users.emplace();
    for (const std::string& name : names) users->push_back({"", name, ""});
  }

  Result<std::unique_ptr<RegistryKey>> OpenUserKey(std::string_view, bool) override {
    return MakeError("no registry in the test platform");
  }
  std::string ApplicationDataFolder() override { return app_data_folder; }
  std::string ExecutableFolder() override { return executable_folder; }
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
    std::vector<ProcessInfo> processes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const int pid = std::stoi(name);
      if (only_own_children && ParentOf(pid) != getpid()) continue;
      ProcessInfo info;
      info.pid = pid;
      std::error_code link_error;
      const auto exe = std::filesystem::read_symlink(entry.path() / "exe", link_error);
      if (!link_error) {
        info.exe_path = exe.string();
        info.exe_file_name = exe.filename().string();
      } else {
        std::ifstream comm(entry.path() / "comm");
        std::getline(comm, info.exe_file_name);
      }
      processes.push_back(info);
    }
    return processes;
  }
  bool TerminateProcess(int pid) override {
    return !protected_pids.contains(pid) && kill(pid, SIGKILL) == 0;
  }

  bool ShellOpen(const std::string& target) override {
    opened.push_back(target);
    return true;
  }
  Result<void> SetStartWithSystem(bool) override { return {}; }

 private:
  static int ParentOf(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name in brackets may hold blanks; the parent follows the state after it.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    char state = 0;
    int parent = -1;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) return -1;
    return parent;
  }
};

}  // namespace nv::test
