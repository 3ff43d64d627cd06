// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

#include "platform/platform.h"

namespace nv::win32 {

// The processes of a ToolHelp snapshot: the executable's file name as the snapshot gives it
// (szExeFile), and its full path where the process may be queried.
std::vector<ProcessInfo> SnapshotProcesses();

// Opens `pid` with the terminate right only and ends it with exit code 0. False for 0 and when
// the process may not be opened or ended.
bool EndProcess(int pid);

}  // namespace nv::win32
