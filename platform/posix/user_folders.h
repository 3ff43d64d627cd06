// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace nv::posix {

// $HOME when set and not empty, else the home folder of the effective user's password entry;
// empty when neither is known. Without a trailing "/".
std::string HomeFolder();
// $XDG_CONFIG_HOME when it is an absolute path, else HomeFolder() + "/.config".
std::string ConfigHome();
// $XDG_DATA_HOME when it is an absolute path, else HomeFolder() + "/.local/share".
std::string DataHome();
// $XDG_STATE_HOME when it is an absolute path, else HomeFolder() + "/.local/state".
std::string StateHome();
// The absolute path of the running executable; empty when it cannot be read.
std::string ExecutablePath();
// The registry file: $NESTORVAULT_REGISTRY when set and not empty, else
// ConfigHome() + "/Nestorvault/user.reg".
std::string RegistryFilePath();

}  // namespace nv::posix
