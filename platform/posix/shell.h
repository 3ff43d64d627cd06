// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace nv::posix {

// Starts `argv[0]` with the arguments that follow, without a shell, detached: in a new session,
// standard input from /dev/null, and through an intermediate child that is reaped at once, so no
// zombie is left behind. `argv[0]` is looked up in PATH only when `search_path` is set. True when
// the program was started; false when it could not be executed.
bool SpawnDetached(const std::vector<std::string>& argv, bool search_path);

// The shell verb "Open": a mailto:, http: or https: address goes to "xdg-open ADDRESS"; anything
// else is taken as the path of a program, started without arguments.
bool OpenWithShell(const std::string& target);

}  // namespace nv::posix
