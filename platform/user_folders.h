// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace nv {

// The folder where an installation keeps the program's own files (the setting "Path"), with
// its trailing delimiter. On POSIX: $XDG_DATA_HOME/Nestorvault/ (default
// ~/.local/share/Nestorvault/). It is not created here.
std::string DefaultProgramFolder();

// The current user's home folder, where ssh keeps its ".ssh" folder, without a trailing
// delimiter; empty when none is known. On POSIX: $HOME, else the password entry's; on Windows:
// %USERPROFILE%, else the shell's profile folder, else %HOME%.
std::string UserHomeFolder();

}  // namespace nv
