// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nv::win32 {

// Whether the access token of the calling thread (else of the process) lists the built-in
// Administrators group (S-1-5-32-544) among its groups, whatever the group's attributes. False
// when the token cannot be read, also when its group list needs more than 1024 bytes.
bool TokenHasAdministratorsGroup();

// The logon name of the calling thread's user (GetUserNameW); no value on failure.
std::optional<std::string> ThreadUserName();

// Whether the owner of the file or folder `path` (a link itself, not its target) is the current
// user, the Administrators group or the system: someone who can read everything anyway.
bool OwnedByUserOrAdministrators(const std::string& path);

// Whether the process `process_id` runs as the user of the calling thread (else of the process).
// False when the process or its token cannot be read.
bool ProcessRunsAsCurrentUser(unsigned long process_id);

// The profile folder of `account` on this computer, from the system's list of profiles (by the
// account's security identifier); no value when the account or its profile is unknown.
std::optional<std::string> ProfileFolderOf(const std::string& account);

}  // namespace nv::win32
