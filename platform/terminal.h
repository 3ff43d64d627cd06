// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nv {

// Whether the process's standard error stream is a terminal, so that a progress line that
// redraws itself is read by a person and not written into a log.
bool StandardErrorIsTerminal();

// Whether the process's standard input is a terminal, so that a question can be put to the person
// at it instead of being answered for him.
bool StandardInputIsTerminal();

// Asks the person at the terminal on standard input for a secret: `prompt` on standard error,
// then one line read without being shown. None when standard input is not a terminal or ends
// before the line does.
std::optional<std::string> ReadHiddenLine(std::string_view prompt);

// The width in columns of the terminal on standard error; 0 when unknown.
int StandardErrorColumns();

}  // namespace nv
