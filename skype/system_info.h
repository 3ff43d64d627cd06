// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "platform/platform.h"

namespace nv {

// Shell folder id of the user's application-data folder, the only one the program asks for.
inline constexpr int kCsidlAppData = 26;

// The path of a shell folder, without a trailing delimiter. Unknown ids, a failed look-up or a
// path that is not absolute give the program's own folder (with its trailing delimiter) instead.
// The folder is created, with any missing parents, when it does not exist.
std::string SpecialFolderPath(Platform& platform, int csidl);

// The current user's logon name; "Unknown" when it cannot be read.
std::string LogonName(Platform& platform);

// The computer's name; empty when it cannot be read.
std::string LocalComputerName(Platform& platform);

// Whether the current user is an administrator of this computer; false on any failure.
bool IsAdmin(Platform& platform);

}  // namespace nv
