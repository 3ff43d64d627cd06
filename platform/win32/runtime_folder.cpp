// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runtime_folder.h"

#include <windows.h>

#include "platform/file_system.h"
#include "platform/win32/os_error.h"
#include "platform/win32/security.h"
#include "platform/win32/wide.h"

namespace nv {

// One profile's settings are the registry of one Windows user.
std::string SettingsStoreIdentity() {
  return "HKEY_CURRENT_USER\\SOFTWARE\\Nestorvault of " + win32::ThreadUserName().value_or("");
}

Result<std::string> PrivateRuntimeFolder(const std::string&) { return PrivateRuntimeFolder(); }

// The user's local application data is his alone.
Result<std::string> PrivateRuntimeFolder() {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return MakeError("Cannot find the local application-data folder");
  const std::string folder = win32::Utf8(buffer) + "\\Nestorvault";
  if (auto made = CreateFolders(folder); !made) return Error{made.error()};
  return folder;
}

Result<void> CheckPrivateFolder(const std::string& path) {
  if (!IsFolder(path)) return MakeError(path + " is not a folder");
  if (!win32::OwnedByUserOrAdministrators(path))
    return MakeError(path + " belongs to another user");
  return {};
}

// A local socket here is a named pipe, not a file that could be looked at before connecting:
// who serves it is checked once connected.
bool IsOwnSocket(const std::string&) { return true; }

// Anyone may create a pipe of any name, so the process at the other end must run as this user.
bool PeerIsSameUser(std::intptr_t descriptor) {
  const auto pipe = reinterpret_cast<HANDLE>(descriptor);
  ULONG server = 0;
  ULONG client = 0;
  if (!GetNamedPipeServerProcessId(pipe, &server) || !GetNamedPipeClientProcessId(pipe, &client))
    return false;
  return win32::ProcessRunsAsCurrentUser(server == GetCurrentProcessId() ? client : server);
}

}  // namespace nv
