// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win32/security.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <array>
#include <memory>

#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace nv::win32 {

namespace {

// Answers who the caller is, who owns a file or runs a process, and where an account's profile
// lies. OpenToken supplies the caller's identity: the thread's token if it impersonates, else that
// of the process. It falls back only when the thread has no token; after another failure the
// handle is empty, so an impersonating thread is not judged as its process. The checks compare
// security identifiers rather than names, and a lookup that fails gives false or no value.
Handle OpenToken() {
  HANDLE token = nullptr;
  if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return Handle(token);
  if (GetLastError() != ERROR_NO_TOKEN) return Handle();
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return Handle(token);
  return Handle();
}

// FreeSid belongs to AllocateAndInitializeSid alone. Identifiers that lie inside a token buffer or
// a descriptor must not be put into a Sid.
struct SidDeleter {
  void operator()(PSID sid) const { FreeSid(sid); }
};
using Sid = std::unique_ptr<void, SidDeleter>;

// Null when the allocation fails, so callers test the result before comparing.
Sid AdministratorsSid() {
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  if (!AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &sid))
    return nullptr;
  return Sid(sid);
}

// The user of `token`, in `buffer`; null when it cannot be read.
PSID TokenUserSid(HANDLE token, std::array<unsigned char, 256>& buffer) {
  DWORD size = 0;
  // 256 bytes are ample: the structure is followed by one identifier, which takes at most
  // SECURITY_MAX_SID_SIZE, 68 bytes.
  if (!GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()),
                           &size))
    return nullptr;
  // The result points into `buffer`, which must outlive every use of it.
  return reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
}

}  // namespace

bool TokenHasAdministratorsGroup() {
  const Handle token = OpenToken();
  if (!token.valid()) return false;
  // The bytes are read as a TOKEN_GROUPS below, so the array needs that type's alignment.
  alignas(TOKEN_GROUPS) std::array<unsigned char, 1024> buffer{};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenGroups, buffer.data(),
                           static_cast<DWORD>(buffer.size()), &size))
    return false;
  const Sid administrators = AdministratorsSid();
  if (!administrators) return false;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    // Attributes are not looked at: the unelevated token of an administrator lists the group for
    // denying only, and still counts.
    if (EqualSid(groups->Groups[i].Sid, administrators.get())) return true;
  }
  return false;
}

std::optional<std::string> ThreadUserName() {
  wchar_t name[256] = {};
  DWORD size = 255;
  if (!GetUserNameW(name, &size) || size == 0) return std::nullopt;
  // GetUserNameW counts the terminator in the returned size: "ann" gives 4, and 3 characters are
  // taken. The test for 0 above keeps the subtraction from wrapping.
  return Utf8(std::wstring_view(name, size - 1));
}

bool OwnedByUserOrAdministrators(const std::string& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring wide = Wide(path);
  if (GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  // `owner` points into the descriptor, so the descriptor is freed only on leaving the function,
  // after the last comparison.
  std::unique_ptr<void, decltype(&LocalFree)> release(descriptor, &LocalFree);
  if (owner == nullptr) return false;
  const Sid administrators = AdministratorsSid();
  // If the group's identifier could not be made, this test is skipped and the others still decide.
  if (administrators && EqualSid(owner, administrators.get())) return true;
  if (IsWellKnownSid(owner, WinLocalSystemSid)) return true;
  const Handle token = OpenToken();
  alignas(TOKEN_USER) std::array<unsigned char, 256> buffer{};
  const PSID user = token.valid() ? TokenUserSid(token.get(), buffer) : nullptr;
  return user != nullptr && EqualSid(owner, user) != FALSE;
}

bool ProcessRunsAsCurrentUser(unsigned long process_id) {
  const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  HANDLE raw = nullptr;
  if (!process.valid() || !OpenProcessToken(process.get(), TOKEN_QUERY, &raw)) return false;
  const Handle theirs(raw);
  const Handle ours = OpenToken();
  // Each user gets a buffer of its own, because both identifiers must be intact when they are
  // compared at the end.
  alignas(TOKEN_USER) std::array<unsigned char, 256> their_buffer{};
  alignas(TOKEN_USER) std::array<unsigned char, 256> our_buffer{};
  const PSID their_user = TokenUserSid(theirs.get(), their_buffer);
  const PSID our_user = ours.valid() ? TokenUserSid(ours.get(), our_buffer) : nullptr;
  return their_user != nullptr && our_user != nullptr && EqualSid(their_user, our_user) != FALSE;
}

// Goes from the account name to its identifier, from there to the identifier's text form, and with
// that to the profile's registry key.
std::optional<std::string> ProfileFolderOf(const std::string& account) {
  const std::wstring name = Wide(account);
  std::array<unsigned char, SECURITY_MAX_SID_SIZE> sid{};
  DWORD sid_size = static_cast<DWORD>(sid.size());
  // The lookup wants room for the domain name; the result is not used.
  wchar_t domain[256] = {};
  DWORD domain_size = 256;
  SID_NAME_USE use{};
  if (name.empty() ||
      !LookupAccountNameW(nullptr, name.c_str(), sid.data(), &sid_size, domain, &domain_size, &use))
    return std::nullopt;
  wchar_t* sid_text = nullptr;
  if (!ConvertSidToStringSidW(sid.data(), &sid_text)) return std::nullopt;
  const std::wstring key =
      L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + std::wstring(sid_text);
  // The system allocated the text, and `key` already holds a copy of it.
  LocalFree(sid_text);
  wchar_t folder[MAX_PATH * 2] = {};
  // In bytes, unlike the character counts above: 520 characters of 2 bytes make 1040.
  DWORD folder_size = sizeof folder;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"ProfileImagePath",
                   RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, nullptr, folder,
                   &folder_size) != ERROR_SUCCESS)
    return std::nullopt;
  return Utf8(folder);
}

}  // namespace nv::win32
