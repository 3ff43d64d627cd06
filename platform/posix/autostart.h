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

// The program that the entry starts, given the running executable's path as the kernel gives it:
// that path, where the installed program is when it runs installed. A file replaced while the
// program ran (a package upgrade) is reported as "PATH (deleted)"; the entry names PATH, where
// the new program is.
std::string AutostartProgram(const std::string& running_executable);

// Writes the entry for the running executable (AutostartProgram), or removes it (no error when it
// is absent).
Result<void> SetAutostart(bool enabled);

}  // namespace nv::posix
