// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace nv {

// One user account of a computer.
struct TUser {
  std::string Comment;
  std::string Name;
  std::string FullName;
};

// Walks the normal user accounts of a computer, one record at a time:
//   TUser user;
//   for (bool more = users.FirstUser(server, user); more; more = users.NextUser(user)) ...
//   users.CloseEnum();
class TNetUserEnum {
 public:
  explicit TNetUserEnum(Platform& platform) : platform_(platform) {}

  // Enumerates the accounts of `server` and fills `user` from the first record. False, with
  // `user` untouched, when the enumeration fails or finds no account.
  bool FirstUser(const std::string& server, TUser& user);
  // Fills `user` from the next record. False, with `user` untouched, after the last record.
  bool NextUser(TUser& user);
  // Releases the records; FirstUser may start a new enumeration afterwards.
  void CloseEnum();

 private:
  Platform& platform_;
  std::vector<UserAccount> records_;
  std::size_t index_ = 0;
};

// The names of the computer's user accounts in the enumeration's order, on the server name
// "\\" followed by LocalComputerName; empty when the enumeration fails.
std::vector<std::string> EnumerateWindowsUserNames(Platform& platform);

}  // namespace nv
