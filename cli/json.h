// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace nv::cli {

// `text` as a JSON string with its quotes: '"', '\' and control characters escaped, valid UTF-8
// kept as it is, and every byte that is not part of valid UTF-8 (an archive made on Windows holds
// ANSI names) replaced by U+FFFD, so the output is always valid JSON.
std::string JsonString(std::string_view text);

}  // namespace nv::cli
