// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/json.h"

#include <cstdint>
#include <cstdio>

#include "platform/text.h"

namespace nv::cli {
namespace {

// Builds a JSON string literal by walking the text one UTF-8 sequence at a time.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  while (!text.empty()) {
    const char c = text[0];
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0) {
      json += kReplacement;
      // Only one byte is dropped, so a valid sequence right after a bad byte is still kept.
      text.remove_prefix(1);
      continue;
    }
    if (c == '"' || c == '\\') {
      json += '\\';
      // The cast matters where char is signed: bytes from 0x80 up would otherwise count as below
      // 0x20.
      json += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      json += escaped;
    } else {
      json.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return json + '"';
}

}  // namespace nv::cli
