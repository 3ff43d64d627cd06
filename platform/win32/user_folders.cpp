// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/user_folders.h"

#include "platform/win32/user_folders.h"

#include <windows.h>

#include <shlobj.h>

#include "platform/win32/wide.h"

namespace nv {

namespace {

// An environment variable's value; empty when it is not set.
std::string Environment(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  if (length == 0 || length >= size) return {};
  value.resize(length);
  return win32::Utf8(value);
}

}  // namespace

namespace win32 {

std::string ApplicationDataFolder() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                              SHGFP_TYPE_CURRENT, path)))
    return {};
  std::string folder = Utf8(path);
  while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  return folder;
}

std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return Utf8(path);
    }
    path.resize(path.size() * 2);
  }
}

std::string ExecutableFolder() {
  const std::string executable = ExecutablePath();
  const std::size_t separator = executable.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : executable.substr(0, separator + 1);
}

}  // namespace win32

// The program's own folder, where it is installed, as the Windows program has it: the start-up
// list value names the program there.
std::string DefaultProgramFolder() { return win32::ExecutableFolder(); }

// Where Windows' own ssh keeps ".ssh": the profile, whatever HOME says (a HOME set for Unix
// tools may be a Unix path). The shell's profile folder stands in when USERPROFILE is not set, and
// HOME only when there is no profile at all.
std::string UserHomeFolder() {
  std::string home = Environment(L"USERPROFILE");
  if (home.empty()) {
    wchar_t path[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, path)))
      home = win32::Utf8(path);
  }
  if (home.empty()) home = Environment(L"HOME");
  while (home.size() > 3 && (home.back() == '\\' || home.back() == '/')) home.pop_back();
  return home;
}

}  // namespace nv
