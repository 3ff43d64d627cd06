// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace nv::posix {

// The processes of `proc_folder` (normally "/proc"): for each, the target of its "exe" link and
// that target's file name (without the " (deleted)" mark of a replaced program), else the command
// name from "comm" (or "stat") and an empty path.
std::vector<ProcessInfo> ListProcessesIn(const std::string& proc_folder);

// Sends SIGKILL to `pid`. False for a pid that names no single process (0 or less), and when the
// process may not be signalled or is gone.
bool KillProcess(int pid);

}  // namespace nv::posix
