// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace nv::win32 {

// The one place where a Win32 error code becomes text: "<what>: <system message>".
std::string OsErrorMessage(std::string_view what, unsigned long error_code);

// "<what> <path>: <system message>", as the POSIX layer words a failed call on a file.
Error OsError(std::string_view what, const std::string& path, unsigned long error_code);

}  // namespace nv::win32
