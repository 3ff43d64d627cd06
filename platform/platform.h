// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace nv {

// Value types of the registry that the settings use.
enum class RegistryType { kString, kExpandString, kDword, kBinary, kOther };

// One open key of the current user's registry. Writes of a key from Platform::OpenUserKey reach
// the store at once (atomically); those of a key from a RegistryTransaction at its Commit.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;

  virtual bool HasValue(std::string_view name) = 0;
  virtual std::optional<RegistryType> ValueType(std::string_view name) = 0;

  // A missing value reads as the empty text; a value of another type than REG_SZ or
  // REG_EXPAND_SZ is an error. The text ends at its first zero character.
  virtual Result<std::string> ReadString(std::string_view name) = 0;
  // A missing value, or one of another type than REG_DWORD, is an error.
  virtual Result<std::uint32_t> ReadDword(std::string_view name) = 0;
  // A missing value, or one of another type than REG_BINARY, is an error.
  virtual Result<std::vector<std::uint8_t>> ReadBinary(std::string_view name) = 0;

  virtual Result<void> WriteString(std::string_view name, std::string_view value) = 0;
  virtual Result<void> WriteDword(std::string_view name, std::uint32_t value) = 0;
  virtual Result<void> WriteBinary(std::string_view name,
                                   const std::vector<std::uint8_t>& value) = 0;
  // Deleting a value that does not exist is no error.
  virtual Result<void> DeleteValue(std::string_view name) = 0;
};

// Changes to the current user's registry that reach the store together: after a crash the store
// holds all of them or none. Keys opened through a transaction read the registry as it was when
// the transaction began, with the transaction's own changes. Nothing is written before Commit;
// a transaction dropped without Commit changes nothing.
class RegistryTransaction {
 public:
  virtual ~RegistryTransaction() = default;

  // As Platform::OpenUserKey, but a key created here is created at Commit.
  virtual Result<std::unique_ptr<RegistryKey>> OpenKey(std::string_view path, bool create) = 0;
  // Applies the changes made since the beginning (or the last Commit) to the registry as it is
  // now, so values that others wrote meanwhile and that the transaction did not change are kept.
  // On an error nothing of them is stored.
  virtual Result<void> Commit() = 0;
};

// One account of the computer, as the user enumeration returns it.
struct UserAccount {
  std::string comment;
  std::string name;
  std::string full_name;
};

// One running process.
struct ProcessInfo {
  int pid = 0;
  std::string exe_file_name;  // file-name part of the executable, else the command name
  std::string exe_path;       // the whole executable text as the system gives it; may be empty
};

// Everything the program needs from the operating system that tests replace. The POSIX
// implementation lives in platform/posix; a Win32 one comes later. Paths are UTF-8.
class Platform {
 public:
  virtual ~Platform() = default;

  // The current user's registry (HKEY_CURRENT_USER). `path` is below the hive, with "\"
  // between components, compared without regard to case. Without `create` a missing key gives
  // a null pointer; an error means the store itself cannot be read (its message names the file
  // and line) or written.
  virtual Result<std::unique_ptr<RegistryKey>> OpenUserKey(std::string_view path, bool create) = 0;
  // A transaction on the current user's registry; an error means the store cannot be read. A
  // platform whose registry has no transactions of its own keeps this default, which writes
  // each change at once through OpenUserKey (Commit then has nothing left to do).
  virtual Result<std::unique_ptr<RegistryTransaction>> BeginUserRegistryTransaction();

  // The current user's application-data folder, without a trailing delimiter; empty on failure.
  virtual std::string ApplicationDataFolder() = 0;
  // The folder of the running executable, with its trailing delimiter.
  virtual std::string ExecutableFolder() = 0;
  // The home folder of another account of this computer, if it has one.
  virtual std::optional<std::string> HomeFolderOf(const std::string& account) = 0;
  // The logon name of the current user; no value when it cannot be read.
  virtual std::optional<std::string> LogonName() = 0;
  // The computer's name; empty when it cannot be read.
  virtual std::string ComputerName() = 0;
  // Whether the current user is an administrator of this computer.
  virtual bool IsAdministrator() = 0;
  // The normal user accounts of the computer `server`, in the system's order.
  virtual Result<std::vector<UserAccount>> EnumerateUsers(const std::string& server) = 0;

  // A snapshot of the running processes.
  virtual std::vector<ProcessInfo> ListProcesses() = 0;
  // Ends one process at once. False when it may not be ended or is gone.
  virtual bool TerminateProcess(int pid) = 0;

  // The shell verb "Open": starts a program (detached, no arguments, no shell) or opens a
  // mailto: or web address with the desktop's opener. False when it could not be started.
  virtual bool ShellOpen(const std::string& target) = 0;

  // Adds the program to, or removes it from, what starts at the user's log-on (hidden).
  virtual Result<void> SetStartWithSystem(bool enabled) = 0;
};

// The platform of the machine the program runs on.
std::unique_ptr<Platform> CreateSystemPlatform();

}  // namespace nv
