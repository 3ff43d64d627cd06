// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nv {

// The lines of a server's list of names (NLST), each without its line break ("\n" or "\r\n"),
// in the server's order; empty lines are dropped. The names are the server's word: the caller
// decides what they may name.
std::vector<std::string> NameListLines(std::string_view listing);

}  // namespace nv
