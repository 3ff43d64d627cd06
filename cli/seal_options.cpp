// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/seal_options.h"

#include "backup/seal_keys.h"
#include "cli/stream_dialogs.h"
#include "platform/terminal.h"
#include "platform/text.h"

namespace nv::cli {

// Reads options that take a value and supplies the key and passphrase for sealed archives.
// TakeValueOption answers in three ways: no value when the argument is none of the names, an error
// when its value is missing, or the pair, with `i` left on the last argument used. MakeKeyOpener
// puts file reading and ReadPassphrase into callbacks, so nothing is read or asked while it runs.
std::optional<Result<ValueOption>> TakeValueOption(const std::vector<std::string>& args,
                                                   std::size_t& i,
                                                   const std::vector<std::string>& names) {
  const std::string& arg = args[i];
  for (const std::string& name : names) {
    if (arg == name) {
      if (i + 1 >= args.size()) return Result<ValueOption>(MakeError(name + " needs a value"));
      return Result<ValueOption>(ValueOption{name, args[++i]});
    }
    // The "=" is part of the comparison, so "--keys=x" doesn't match "--key". Later "=" signs stay
    // in the value.
    if (arg.starts_with(name + "="))
      return Result<ValueOption>(ValueOption{name, arg.substr(name.size() + 1)});
  }
  return std::nullopt;
}

Result<std::string> ReadPassphrase(const std::string& passphrase_file,
                                   const std::string& key_file) {
  // A named file decides alone: if it can't be read, the error is returned and the terminal is not
  // tried.
  if (!passphrase_file.empty()) {
    auto bytes = ReadSmallFile(passphrase_file);
    if (!bytes) return MakeError(bytes.error());
    return PassphraseFromFile(*bytes);
  }
  auto typed = ReadHiddenLine("Passphrase of " + PrintableName(key_file) + ": ");
  if (!typed)
    return MakeError("the passphrase of " + PrintableName(key_file) +
                     " is needed: give --passphrase-file FILE, or run at a terminal");
  return std::move(*typed);
}

PrivateKeyOpener MakeKeyOpener(const KeyOptions& options) {
  // Both callbacks hold copies, so they don't depend on `options` outliving this call.
  return PrivateKeyOpener(
      [key_file = options.key_file]() -> Result<std::string> {
        if (key_file.empty())
          return MakeError("the archive is sealed: give its private key file with --key FILE");
        return ReadSmallFile(key_file);
      },
      [options]() { return ReadPassphrase(options.passphrase_file, options.key_file); });
}

}  // namespace nv::cli
