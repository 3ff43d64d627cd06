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

// Anyone may create a pipe of any name, so a client checks that the server runs as this user.
// The server's own pipe admits only this user (its access list says so), and the client may be
// gone by the time its connection is taken: the server end needs no question.
bool PeerIsSameUser(std::intptr_t descriptor) {
  const auto pipe = reinterpret_cast<HANDLE>(descriptor);
  DWORD flags = 0;
  if (!GetNamedPipeInfo(pipe, &flags, nullptr, nullptr, nullptr)) return false;
  if ((flags & PIPE_SERVER_END) != 0) return true;
  ULONG server = 0;
  return GetNamedPipeServerProcessId(pipe, &server) && win32::ProcessRunsAsCurrentUser(server);
}

}  // namespace nv
