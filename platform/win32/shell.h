// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace nv::win32 {

// The shell verb "Open" on `target` (a program, a document, a mailto: or web address), without
// parameters or working folder, shown normally. True when the shell started it.
bool ShellOpenVerb(const std::string& target);

}  // namespace nv::win32
