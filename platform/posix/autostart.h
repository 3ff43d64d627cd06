// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "platform/result.h"

namespace nv::posix {

// The XDG autostart entry that starts the program hidden at log-on:
// ConfigHome() + "/autostart/nestorvault.desktop".
std::string AutostartEntryPath();

// The text of that entry, running `executable` with the argument "/min".
std::string AutostartEntryText(const std::string& executable);

// Writes the entry for the running executable, or removes it (no error when it is absent).
Result<void> SetAutostart(bool enabled);

}  // namespace nv::posix
