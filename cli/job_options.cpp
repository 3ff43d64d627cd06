// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/job_options.h"

#include <ostream>
#include <string_view>

#include "cli/help.h"

namespace nv::cli {
namespace {

// Turns the arguments of a job command into a JobOptions, or into one usage error. ParseJobOptions
// makes a single pass, splitting each option into name and value, and Accepts refuses a name the
// command doesn't know before its value is looked at. The first problem ends the parse, so a
// caller gets either complete options or no value. Operands are only collected during the pass;
// whether the command wants them is decided after it, which lets options and operands come in any
// order.
const char* HelpName(JobCommand command) {
  switch (command) {
    case JobCommand::kBackup:
      return "backup";
    case JobCommand::kRestore:
      return "restore";
    case JobCommand::kRemoteList:
    case JobCommand::kRemoteRestore:
      return "remote";
  }
  return "";
}

// The options each command knows.
bool Accepts(JobCommand command, std::string_view option) {
  // Tested before the switch because the quiet option is the one that each command takes;
  // kRemoteList takes nothing else.
  if (option == "--quiet" || option == "-q") return true;
  switch (command) {
    case JobCommand::kBackup:
      return option == "--to" || option == "--accounts" || option == "--yes" || option == "-y";
    case JobCommand::kRestore:
    case JobCommand::kRemoteRestore:
      return option == "--for-current-user" || option == "--yes" || option == "-y" ||
             option == "--key" || option == "--passphrase-file";
    case JobCommand::kRemoteList:
      return false;
  }
  return false;
}

// The match is exact and case-sensitive. No value must become an error in the caller, because an
// empty destination in JobOptions means that the settings decide.
std::optional<int> Destination(std::string_view text) {
  if (text == "disk") return 0;
  if (text == "ftp") return 1;
  if (text == "both") return 2;
  return std::nullopt;
}

}  // namespace

std::optional<JobOptions> ParseJobOptions(JobCommand command, const std::vector<std::string>& args,
                                          std::ostream& err) {
  const char* help = HelpName(command);
  // Reports the problem and yields the empty result in one step, so `return wrong(...)` both tells
  // the user and ends the parse.
  const auto wrong = [&](const std::string& problem) -> std::optional<JobOptions> {
    UsageError(err, help, problem);
    return std::nullopt;
  };
  JobOptions options;
  bool names_only = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" counts as an operand, and so does everything after "--", even a name that begins
    // with a dash.
    if (names_only || !arg.starts_with('-') || arg == "-") {
      options.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      names_only = true;
      continue;
    }
    // Only long options are split at "=". "--to=ftp" gives "--to", while "-y=1" stays whole and is
    // refused as unknown. Without "=", npos makes substr take the whole argument.
    const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
    const std::string option = arg.substr(0, equals);
    if (!Accepts(command, option)) return wrong("unknown option '" + arg + "'");
    const bool takes_value = option == "--to" || option == "--accounts" || option == "--key" ||
                             option == "--passphrase-file";
    if (!takes_value && equals != std::string::npos) {
      return wrong("the option " + option + " takes no value");
    }
    std::optional<std::string> value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (takes_value && i + 1 < args.size()) {
      // Moving i on keeps the loop from reading the value again as an argument. With nothing left,
      // value stays empty and the option's own branch reports it.
      value = args[++i];
    }
    if (option == "--to") {
      if (!value) return wrong("--to needs disk, ftp or both");
      options.destination = Destination(*value);
      if (!options.destination) {
        return wrong("unknown destination '" + *value + "' (disk, ftp or both)");
      }
    } else if (option == "--accounts") {
      const std::size_t before = options.accounts.size();
      // Empty names are skipped: "a,,b" adds "a", finds end == start at 2 and adds nothing, then
      // adds "b". The last round sets start to size + 1, which ends the loop.
      for (std::size_t start = 0; value && start <= value->size();) {
        std::size_t end = value->find(',', start);
        if (end == std::string::npos) end = value->size();
        if (end > start) options.accounts.push_back(value->substr(start, end - start));
        start = end + 1;
      }
      // Compared with the count before this option, so a repeated "--accounts" without a name is
      // an error even when an earlier one gave names.
      if (options.accounts.size() == before) return wrong("--accounts needs NAME[,NAME...]");
    } else if (option == "--key" || option == "--passphrase-file") {
      if (!value || value->empty()) return wrong(option + " needs a FILE");
      (option == "--key" ? options.key_file : options.passphrase_file) = *value;
    } else if (option == "--for-current-user") {
      options.for_current_user = true;
    } else if (option == "--yes" || option == "-y") {
      options.yes = true;
    } else {
      // Accepts has let through nothing else by now, so this branch is "--quiet" or "-q". An
      // option added to Accepts needs a branch of its own above.
      options.quiet = true;
    }
  }
  switch (command) {
    case JobCommand::kBackup:
    case JobCommand::kRemoteList:
      if (!options.operands.empty()) {
        return wrong("unexpected argument '" + options.operands.front() + "'");
      }
      break;
    case JobCommand::kRestore:
      if (options.operands.empty()) return wrong("restore needs at least one ARCHIVE");
      break;
    case JobCommand::kRemoteRestore:
      if (options.operands.empty()) return wrong("remote restore needs at least one NAME");
      break;
  }
  return options;
}

}  // namespace nv::cli
