// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "platform/os_error.h"
#include "platform/result.h"

namespace nv {

// What the target folders of both systems share (platform/posix and platform/win32 only).

// The levels of a path below a target folder, split at the system's delimiters: "a/b" gives "a"
// and "b"; empty levels are kept, so "" gives one empty level.
std::vector<std::string> TargetLevels(const std::string& relative);

// How a walk down the levels below a target folder ended.
struct WalkEnd {
  bool missing = false;   // a level does not exist (and was not to be made)
  bool link = false;      // a level is a symbolic link (on Windows, any reparse point)
  OsErrorCode error = 0;  // any other failure
  std::string where;      // the level that failed
};

// What a walk that met a link or a failure reports.
Error WalkError(const WalkEnd& walk);

}  // namespace nv
