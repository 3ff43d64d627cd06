// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win32/users.h"

#include <windows.h>

#include <lm.h>

#include "platform/win32/os_error.h"
#include "platform/win32/wide.h"

namespace nv::win32 {

// Collects the accounts page by page and returns them once NetUserEnum reports NERR_Success.
// ERROR_MORE_DATA also brings records, so they are added before the next call, which goes on from
// `resume`. A failure on a later page returns an error and drops the accounts gathered so far.
Result<std::vector<UserAccount>> EnumerateNormalUsers(const std::string& server) {
  const std::wstring wide_server = Wide(server);
  std::vector<UserAccount> accounts;
  DWORD resume = 0;
  DWORD level = 10;
  for (;;) {
    BYTE* buffer = nullptr;
    DWORD read = 0;
    DWORD total = 0;
    const NET_API_STATUS status =
        NetUserEnum(wide_server.empty() ? nullptr : wide_server.c_str(), level,
                    FILTER_NORMAL_ACCOUNT, &buffer, MAX_PREFERRED_LENGTH, &read, &total, &resume);
    // A system that does not give the comments and full names (Wine) still gives the names.
    if (status == ERROR_INVALID_LEVEL && level == 10 && accounts.empty()) {
      // This restart happens at most once, since `level` is then 0. It needs an empty list because
      // resetting `resume` starts the enumeration over, which would add earlier accounts twice.
      if (buffer != nullptr) NetApiBufferFree(buffer);
      level = 0;
      resume = 0;
      continue;
    }
    if (status != NERR_Success && status != ERROR_MORE_DATA) {
      if (buffer != nullptr) NetApiBufferFree(buffer);
      return MakeError(OsErrorMessage("Cannot enumerate the users of " +
                                          (server.empty() ? std::string("this computer") : server),
                                      status));
    }
    for (DWORD i = 0; i < read; ++i) {
      UserAccount account;
      if (level == 10) {
        const USER_INFO_10& record = reinterpret_cast<const USER_INFO_10*>(buffer)[i];
        if (record.usri10_comment) account.comment = Utf8(record.usri10_comment);
        if (record.usri10_name) account.name = Utf8(record.usri10_name);
        if (record.usri10_full_name) account.full_name = Utf8(record.usri10_full_name);
      } else {
        const USER_INFO_0& record = reinterpret_cast<const USER_INFO_0*>(buffer)[i];
        if (record.usri0_name) account.name = Utf8(record.usri0_name);
      }
      accounts.push_back(std::move(account));
    }
    // The records and their strings lie inside this buffer, which each call allocates anew, so it
    // is freed only after the loop has made its UTF-8 copies.
    if (buffer != nullptr) NetApiBufferFree(buffer);
    if (status == NERR_Success) return accounts;
  }
}

}  // namespace nv::win32
