// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/option_rules.h"

namespace nv {

namespace {

bool Between(char c, char low, char high) { return c >= low && c <= high; }

// Blanks in the sense of trimming: every control character and the space.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::optional<char> TimeEditorChar(std::size_t position, char typed, char first_char) {
  switch (position) {
    case 0:
      return Between(typed, '0', '2') ? typed : '0';
    case 1:
      // Only the tens as they stand now count; a later change of them rechecks nothing.
      if (first_char == '2') return Between(typed, '0', '3') ? typed : '0';
      return Between(typed, '0', '9') ? typed : '0';
    case 2:
      return ':';
    case 3:
      return Between(typed, '0', '5') ? typed : '0';
    case 4:
      return Between(typed, '0', '9') ? typed : '0';
    default:
      return std::nullopt;
  }
}

bool PortKeyAllowed(std::size_t position, char typed) {
  if (position > 4) return true;
  return Between(typed, '0', '9') || typed == kBackspaceChar;
}

std::string ServerFolderOnExit(const std::string& text) {
  bool blank = true;
  for (char c : text) blank = blank && IsBlank(c);
  if (blank) return text;  // empty or blank: left as it is
  switch (text.front()) {
    case '\\':
      return "/" + text.substr(1, 255);
    case '/':
      return text;
    default:
      return "/" + text;
  }
}

}  // namespace nv
