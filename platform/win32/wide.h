// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace nv::win32 {

// Paths and texts are UTF-8 inside the program and UTF-16 at every Win32 call; these two are the
// only conversions. Bytes that are not UTF-8 become U+FFFD, unpaired surrogates too.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

}  // namespace nv::win32
