// SPDX-License-Identifier: GPL-3.0-or-later
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/help.h"

namespace {

using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);

// One row of the dispatch table: Run compares `name` with the first argument and calls `run` with
// the arguments after it. What `run` returns becomes the exit status of the process.
struct Entry {
  std::string_view name;
  Command run;
};

// "help" and the options are handled in Run before this table is searched, so an entry with such a
// name would not be reached.
constexpr Entry kCommands[] = {
    {"setup", nv::cli::RunSetupCommand},     {"cipher", nv::cli::RunCipherCommand},
    {"archive", nv::cli::RunArchiveCommand}, {"accounts", nv::cli::RunAccountsCommand},
    {"backup", nv::cli::RunBackupCommand},   {"restore", nv::cli::RunRestoreCommand},
    {"remote", nv::cli::RunRemoteCommand},   {"key", nv::cli::RunKeyCommand},
};

bool IsHelpOption(std::string_view arg) { return arg == "--help" || arg == "-h"; }

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return nv::cli::UsageError(std::cerr, {}, "no command given");
  const std::string_view first = args[0];
  if (IsHelpOption(first)) {
    nv::cli::PrintOverview(std::cout);
    return 0;
  }
  if (first == "--version" || first == "-V") {
    std::cout << "nestorvault-cli " << nv::cli::ProgramVersion() << '\n';
    return 0;
  }
  if (first == "help") {
    if (args.size() == 1) {
      nv::cli::PrintOverview(std::cout);
      return 0;
    }
    // An unknown name makes PrintCommandHelp return false, and control falls through to the "no
    // command" error. The size test before that error keeps "help a b" from being reported as an
    // unknown command.
    if (args.size() == 2 && nv::cli::PrintCommandHelp(args[1], std::cout)) return 0;
    if (args.size() > 2) return nv::cli::UsageError(std::cerr, "help", "help takes one COMMAND");
    return nv::cli::UsageError(std::cerr, {}, "no command '" + args[1] + "'");
  }
  if (first.starts_with('-')) {
    return nv::cli::UsageError(std::cerr, {}, "unknown option '" + args[0] + "'");
  }
  for (const Entry& command : kCommands) {
    if (command.name != first) continue;
    // Only right after the command word: a later "-h" may be a text or a file name.
    if (args.size() > 1 && IsHelpOption(args[1])) {
      nv::cli::PrintCommandHelp(first, std::cout);
      return 0;
    }
    // The command word is cut off, so a command finds its own first argument at index 0: "key show
    // f" reaches RunKeyCommand as "show", "f".
    return command.run(std::vector<std::string>(args.begin() + 1, args.end()), std::cout,
                       std::cerr);
  }
  return nv::cli::UsageError(std::cerr, {}, "unknown command '" + args[0] + "'");
}

}  // namespace

int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
