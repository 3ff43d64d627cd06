// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace nv::posix {

// UTF-16LE bytes to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes);
// UTF-8 to UTF-16LE bytes; a byte that is not part of valid UTF-8 is taken as Latin-1.
std::string Utf8ToUtf16Le(std::string_view text);

}  // namespace nv::posix
