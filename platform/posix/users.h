// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/result.h"

namespace nv::posix {

// The name of the effective user's password entry; no value when there is none.
std::optional<std::string> EffectiveUserName();
// The home folder of `account` in the password database.
std::optional<std::string> HomeFolderOfAccount(const std::string& account);
// uid 0, or a member of the group "sudo", "wheel" or "admin".
bool EffectiveUserIsAdministrator();

// The normal user accounts of the password file `passwd_file`: entries whose uid lies between
// UID_MIN and UID_MAX of `login_defs_file` (1000 and 60000 when it does not give them or does not
// exist), in file order. `full_name` is the first field of the GECOS text, `comment` the rest.
Result<std::vector<UserAccount>> ReadNormalUsers(const std::string& passwd_file,
                                                 const std::string& login_defs_file);

}  // namespace nv::posix
