// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "platform/clock.h"
#include "platform/platform.h"

namespace nv {

// The executable that the jobs end before they touch Skype's files.
inline constexpr char kSkypeExeName[] = "skype.exe";

// Ends every running process whose executable matches `exe_name`: its file name, else its
// whole executable text, equals `exe_name` or `exe_name` less a final ".exe", ASCII letters
// compared without case. Processes that may not be ended are skipped silently. Returns the
// result of the last attempt; false when no process matched. Does not wait for them to go.
bool TerminateByExeName(Platform& platform, const std::string& exe_name);

// Starts Skype again from `skype_path` through the shell's "Open" (its result is not looked
// at), then pauses 150 ms on `clock`.
void RestartSkype(Platform& platform, Clock& clock, const std::string& skype_path);

}  // namespace nv
