// SPDX-License-Identifier: GPL-3.0-or-later
#include "skype/net_user_enum.h"
#include "skype/system_info.h"

namespace nv {
namespace {

// Turns the platform's user records into TUser values, handed out one at a time. FirstUser takes
// the complete enumeration into records_, and NextUser merely moves index_, the next record to
// give, through it.
void Fill(const UserAccount& record, TUser& user) {
  user.Comment = record.comment;
  user.Name = record.name;
  user.FullName = record.full_name;
}

}  // namespace

bool TNetUserEnum::FirstUser(const std::string& server, TUser& user) {
  // Clearing first leaves NextUser no old records if the new enumeration fails.
  CloseEnum();
  Result<std::vector<UserAccount>> accounts = platform_.EnumerateUsers(server);
  if (!accounts.ok() || accounts->empty()) return false;
  records_ = std::move(accounts).value();
  Fill(records_[0], user);
  index_ = 1;
  return true;
}

bool TNetUserEnum::NextUser(TUser& user) {
  if (index_ >= records_.size()) return false;
  Fill(records_[index_], user);
  ++index_;
  return true;
}

void TNetUserEnum::CloseEnum() {
  records_.clear();
  index_ = 0;
}

std::vector<std::string> EnumerateWindowsUserNames(Platform& platform) {
  std::vector<std::string> names;
  TNetUserEnum users(platform);
  TUser user;
  // With two accounts, the third call finds index_ 2 equal to the size and ends the loop.
  for (bool more = users.FirstUser("\\\\" + LocalComputerName(platform), user); more;
       more = users.NextUser(user)) {
    names.push_back(user.Name);
  }
  users.CloseEnum();
  return names;
}

}  // namespace nv
