// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace nv::cli {

// Each command gets its arguments after the command word and writes plain text, one item a
// line, to `out`; errors go to `err`. The result is the program's exit status.
int RunSetupCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunCipherCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunArchiveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunKeyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunAccountsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The window's jobs without the window: the settings loaded and the very jobs run as the window
// runs them, their messages and questions as lines on `err` (the server's archives of `remote
// list` on `out`). 0 when the job did all its work, 1 when it failed, was refused or answered No.
int RunBackupCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunRestoreCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunRemoteCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace nv::cli
