// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace nv {

// Whether the process's standard error stream is a terminal, so that a progress line that
// redraws itself is read by a person and not written into a log.
bool StandardErrorIsTerminal();

// The width in columns of the terminal on standard error; 0 when unknown.
int StandardErrorColumns();

}  // namespace nv
