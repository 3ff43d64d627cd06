// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace nv {

// A failure code of the system: errno on POSIX, a GetLastError() code on Windows.
#ifdef _WIN32
using OsErrorCode = unsigned long;
#else
using OsErrorCode = int;
#endif

// "<what> <path>: <the system's text for `code`>": how every failed call on a file or folder is
// worded. The text comes from the one place per system that turns codes into messages.
Error OsError(std::string_view what, const std::string& path, OsErrorCode code);

// Failures named without the system's headers, so that code outside platform/ (a test that
// injects a full disk, say) can ask for them.
enum class SystemError {
  kNoSpace,       // the disk is full
  kAccessDenied,  // no right to do it
  kNotFound,      // no such file or folder
  kInputOutput,   // the device failed
};

// The system's code for `error`.
OsErrorCode OsErrorCodeOf(SystemError error);

}  // namespace nv
