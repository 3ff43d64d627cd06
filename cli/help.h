// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <iosfwd>
#include <string_view>

namespace nv::cli {

// The program's version, as the build states it.
std::string_view ProgramVersion();

// The overview of --help: what the program is, every command, the options, the exit statuses.
void PrintOverview(std::ostream& out);

// The details of one command (`help COMMAND`): its forms, what each does, its options. False
// when there is no such command.
bool PrintCommandHelp(std::string_view command, std::ostream& out);

// Reports a wrong use on one line of `err`, with where to read the right one (the command's
// help, or the overview when `command` is empty), and returns the exit status 2.
int UsageError(std::ostream& err, std::string_view command, std::string_view problem);

}  // namespace nv::cli
