// SPDX-License-Identifier: GPL-3.0-or-later
// nestorvault-cli key create|show
#include <ostream>

#include "backup/seal_keys.h"
#include "cli/commands.h"
#include "cli/help.h"
#include "cli/seal_options.h"
#include "cli/stream_dialogs.h"
#include "platform/terminal.h"
#include "platform/text.h"

namespace nv::cli {
namespace {

// Creates a private key file under a passphrase, or shows the public key of an existing one.
// RunKeyCommand sorts the arguments into one file name and an optional passphrase file, then hands
// over to Create or Show. Both write the public key line to `out` and messages to `err`, and
// return 1 when the work fails; wrong use returns what UsageError gives.
constexpr std::string_view kCommand = "key";

// The new key's passphrase: from the file, or typed twice at the terminal.
Result<std::string> NewPassphrase(const std::string& passphrase_file) {
  if (!passphrase_file.empty()) {
    auto bytes = ReadSmallFile(passphrase_file);
    if (!bytes) return MakeError(bytes.error());
    return PassphraseFromFile(*bytes);
  }
  auto first = ReadHiddenLine("Passphrase for the new private key: ");
  if (!first)
    return MakeError("a passphrase is needed: give --passphrase-file FILE, or run at a terminal");
  auto second = ReadHiddenLine("The same passphrase again: ");
  // A second prompt that yields no line is reported as a difference too, so no key is made from an
  // unconfirmed passphrase.
  if (!second || *second != *first) return MakeError("the two passphrases differ");
  return std::move(*first);
}

int Create(const std::string& file, const std::string& passphrase_file, std::ostream& out,
           std::ostream& err) {
  auto passphrase = NewPassphrase(passphrase_file);
  if (!passphrase) {
    err << kPrefix << PrintableName(passphrase.error()) << '\n';
    return 1;
  }
  auto line = CreateKeyFile(file, *passphrase);
  // Done before the result is looked at, so the failing path passes through it as well.
  WipeText(*passphrase);
  if (!line) {
    err << kPrefix << PrintableName(line.error()) << '\n';
    return 1;
  }
  out << *line << '\n';
  err << kPrefix << "private key written to " << PrintableName(file)
      << ". Archives sealed for the public key above open only with this file and its "
         "passphrase: if either is lost, so are they.\n";
  return 0;
}

int Show(const std::string& file, std::ostream& out, std::ostream& err) {
  auto bytes = ReadSmallFile(file);
  // A read error is wrapped in the same Result type as a parse error, so the one check below
  // handles both.
  auto key = bytes ? KeyFilePublicKey(*bytes) : Result<PublicKey>(MakeError(bytes.error()));
  if (!key) {
    err << kPrefix << PrintableName(file) << ": " << PrintableName(key.error()) << '\n';
    return 1;
  }
  out << PublicKeyLine(*key) << '\n';
  return 0;
}

}  // namespace

int RunKeyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return UsageError(err, kCommand, "key needs create or show");
  const std::string& verb = args[0];
  if (verb != "create" && verb != "show")
    return UsageError(err, kCommand, "unknown key form '" + verb + "'");
  std::vector<std::string> names;
  std::string passphrase_file;
  bool options_ended = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The size test comes first: it makes arg[0] valid and lets an empty argument or a lone "-"
    // count as a name.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      names.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (auto option = verb == "create" ? TakeValueOption(args, i, {"--passphrase-file"})
                                              : std::nullopt) {
      if (!*option) return UsageError(err, kCommand, option->error());
      passphrase_file = (*option)->value;
    } else {
      return UsageError(err, kCommand, "key " + verb + " has no option '" + arg + "'");
    }
  }
  if (names.size() != 1) return UsageError(err, kCommand, "key " + verb + " takes one FILE");
  return verb == "create" ? Create(names[0], passphrase_file, out, err) : Show(names[0], out, err);
}

}  // namespace nv::cli
