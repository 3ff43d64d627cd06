// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace nv::win32 {

// The current user's application-data folder (CSIDL_APPDATA) as the shell gives it, without a
// trailing delimiter; empty on failure.
std::string ApplicationDataFolder();
// The absolute path of the running executable.
std::string ExecutablePath();
// Its folder, with the trailing delimiter.
std::string ExecutableFolder();

}  // namespace nv::win32
