// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace nv::win32 {

// The one place where a Win32 error code becomes text: "<what>: <system message>".
std::string OsErrorMessage(std::string_view what, unsigned long error_code);

}  // namespace nv::win32
