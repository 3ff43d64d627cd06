// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/fake_platform.h"

#ifdef _WIN32
#include <windows.h>

#include <tlhelp32.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <fstream>

#ifndef _WIN32
#include "platform/posix/registry_store.h"
#endif

namespace nv::test {

namespace {

#ifdef _WIN32
// Answers platform calls in tests from values the test has set or from the real system platform.
// The flags in `system` choose between them area by area, but explicit values such as
// application_data are looked at before the flags. Server queries, terminations and opened targets
// are recorded before they are answered, so refused or failed ones show up too. ListProcesses can
// narrow the real processes down to the test's own children, using the parent lookup written once
// for Windows and once for /proc. Outside Windows, registry keys and transactions share one cached
// file object.
int ParentOf(int pid) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // -1 means the parent is unknown; it never equals a real process id, so such a process does not
  // count as an own child.
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int parent = -1;
  PROCESSENTRY32W entry{};
  // Windows expects the size to be filled in before the first call, which fails without it.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (static_cast<int>(entry.th32ProcessID) == pid) {
      parent = static_cast<int>(entry.th32ParentProcessID);
      break;
    }
  }
  CloseHandle(snapshot);
  return parent;
}

int OwnProcessId() { return static_cast<int>(GetCurrentProcessId()); }
#else
int OwnProcessId() { return getpid(); }

int ParentOf(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // If the process has already ended, the line stays empty, no parenthesis is found and the result
  // is -1.
  std::getline(stat, line);
  // The command name in parentheses may hold spaces and parentheses itself.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  char state = 0;
  int parent = -1;
  if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) return -1;
  return parent;
}
#endif

}  // namespace

FakePlatform::FakePlatform() : FakePlatform(System{}) {}

// The real platform is created whatever the parts say, because on Windows the registry calls can
// reach it even with the registry flag off.
FakePlatform::FakePlatform(System parts) : system(parts), system_(CreateSystemPlatform()) {}

FakePlatform::~FakePlatform() = default;

void FakePlatform::SetUsers(const std::vector<std::string>& names) {
  // Starts a new, empty list in place of any earlier one. Even with no names given, the
  // enumeration then succeeds with zero users, whereas it fails while `users` has no value.
  users.emplace();
  for (const std::string& name : names) users->push_back({"", name, ""});
}

std::vector<std::string> FakePlatform::UserNames() const {
  std::vector<std::string> names;
  // A missing list and an empty one both give no names here; look at `users` to tell them apart.
  if (users) {
    for (const UserAccount& user : *users) names.push_back(user.name);
  }
  return names;
}

Result<std::unique_ptr<RegistryKey>> FakePlatform::OpenUserKey(std::string_view path, bool create) {
  if (system.registry) return system_->OpenUserKey(path, create);
  if (registry_file.empty()) return MakeError("no registry");
#ifdef _WIN32
  // The registry of the test's TempHome: a key of its own in place of HKEY_CURRENT_USER.
  return system_->OpenUserKey(path, create);
#else
  // The file object is kept as long as registry_file stays the same, so keys opened one after
  // another work on the same one. Naming another file replaces it at the next call.
  if (!registry_ || registry_->name() != registry_file) {
    registry_ = std::make_shared<posix::RegistryFile>(registry_file);
  }
  return posix::OpenRegistryFileKey(registry_, path, create);
#endif
}

Result<std::unique_ptr<RegistryTransaction>> FakePlatform::BeginUserRegistryTransaction() {
  // Comes before the other checks: with transactions switched off, the base class answers even if
  // a registry is available.
  if (!registry_transactions) return Platform::BeginUserRegistryTransaction();
  if (system.registry) return system_->BeginUserRegistryTransaction();
  if (registry_file.empty()) return MakeError("no registry");
#ifdef _WIN32
  return system_->BeginUserRegistryTransaction();
#else
  // The same cached object as in OpenUserKey; whichever of the two is called first creates it, so
  // a transaction and the keys see one registry.
  if (!registry_ || registry_->name() != registry_file) {
    registry_ = std::make_shared<posix::RegistryFile>(registry_file);
  }
  return posix::BeginRegistryFileTransaction(registry_);
#endif
}

std::string FakePlatform::ApplicationDataFolder() {
  // A value that is set wins even when it is an empty string, which lets a test present a machine
  // without this folder.
  if (application_data) return *application_data;
  return system.folders ? system_->ApplicationDataFolder() : std::string();
}

std::string FakePlatform::ExecutableFolder() {
  if (executable_folder) return *executable_folder;
  return system.folders ? system_->ExecutableFolder() : std::string("/");
}

std::optional<std::string> FakePlatform::HomeFolderOf(const std::string& account) {
  // Applies to the logged-on account alone; with no logon name the comparison is false for every
  // account. It precedes the lookup in `homes`, so an entry there for the same account is not
  // used.
  if (own_home_is_application_data && logon_name == account) return ApplicationDataFolder();
  const auto it = homes.find(account);
  if (it != homes.end()) return it->second;
  if (system.homes) return system_->HomeFolderOf(account);
  return std::nullopt;
}

Result<std::vector<UserAccount>> FakePlatform::EnumerateUsers(const std::string& server) {
  enumerated_servers.push_back(server);
  if (!users) return MakeError("enumeration failed");
  return *users;
}

std::vector<ProcessInfo> FakePlatform::ListProcesses() {
  if (!system.processes) return processes;
  std::vector<ProcessInfo> listed = system_->ListProcesses();
  // An entry goes if either filter rejects it. The parent is looked up last, and only when asked
  // for, since that means reading process data for each entry. A process that ended in the
  // meantime has parent -1 and is dropped.
  std::erase_if(listed, [&](const ProcessInfo& p) {
    return (visible_pids && !visible_pids->contains(p.pid)) ||
           (only_own_children && ParentOf(p.pid) != OwnProcessId());
  });
  return listed;
}

bool FakePlatform::TerminateProcess(int pid) {
  // Noted before the protection check, so `terminated` lists attempts, not successes.
  terminated.push_back(pid);
  if (protected_pids.contains(pid)) return false;
  if (system.processes) return system_->TerminateProcess(pid);
  // erase_if returns how many entries it removed, so a pid that is not in the list gives false.
  return std::erase_if(processes, [&](const ProcessInfo& p) { return p.pid == pid; }) > 0;
}

bool FakePlatform::ShellOpen(const std::string& target) {
  opened.push_back(target);
  return system.shell ? system_->ShellOpen(target) : shell_open_result;
}

Result<void> FakePlatform::SetStartWithSystem(bool enabled) {
  // The requested setting is kept for the test to read, even if the real platform then fails to
  // apply it.
  start_with_system = enabled;
  if (system.autostart) return system_->SetStartWithSystem(enabled);
  return {};
}

}  // namespace nv::test
