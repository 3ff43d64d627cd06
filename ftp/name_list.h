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

// The names of a folder's whole list (one a line) that match `mask` ("*" and "?" as wildcards),
// for servers that do not match patterns themselves (SFTP, and FTP servers that refuse them). A
// name in a folder's list is never a path: one holding "/", ".", ".." or a control character is
// a lie of the server and is dropped.
std::vector<std::string> MatchingNames(std::string_view listing, const std::string& mask);

}  // namespace nv
