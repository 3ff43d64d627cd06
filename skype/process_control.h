// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "platform/clock.h"
#include "platform/platform.h"

namespace nv {

// The Skype that the jobs end before they touch Skype's files: "skype.exe" (so "skype" too),
// and the program that Skype's key names in "SkypePath", the one RestartSkype starts again.
struct SkypeProgram {
  const char* exe_name;
};
inline constexpr SkypeProgram kSkypeExeName{"skype.exe"};

// Ends every running process whose executable matches `exe_name`: its file name, else its
// whole executable text, equals `exe_name` or `exe_name` less a final ".exe", ASCII letters
// compared without case. Processes that may not be ended are skipped silently. Returns the
// result of the last attempt; false when no process matched. Does not wait for them to go.
bool TerminateByExeName(Platform& platform, const std::string& exe_name);

// Ends Skype: every process that matches `skype.exe_name` as above, or whose executable's file
// name is that of `skype_path` (the configured Skype program; empty: none). Returns as above.
bool TerminateSkype(Platform& platform, SkypeProgram skype, const std::string& skype_path);

// Starts Skype again from `skype_path` through the shell's "Open" (its result is not looked
// at), then pauses 150 ms on `clock`.
void RestartSkype(Platform& platform, Clock& clock, const std::string& skype_path);

}  // namespace nv
