// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace nv::posix {

// The one place where an OS error number becomes text: "<what>: <system message>".
std::string OsErrorMessage(std::string_view what, int error_number);

}  // namespace nv::posix
