// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace nv {

// The backspace character that the Backspace key produces as a typed character.
inline constexpr char kBackspaceChar = '\b';

// The time editor's rule for one typed character at caret position `position` (from 0):
// the character that is written over the character at that position, or no value when the
// character is dropped (position 5 or more). `first_char` is the field's first character
// before the new one is placed ('\0' for an empty field).
std::optional<char> TimeEditorChar(std::size_t position, char typed, char first_char);

// The port fields' rule for one typed character at `position`: whether it may go on to the
// field (digits and the backspace character; anything from position 5 on is left to the
// field's length limit).
bool PortKeyAllowed(std::size_t position, char typed);

// The server folder as it is kept when the field is left: it is made to begin with "/".
std::string ServerFolderOnExit(const std::string& text);

}  // namespace nv
