// SPDX-License-Identifier: GPL-3.0-or-later
#include <ostream>

#include "cli/commands.h"
#include "cli/help.h"
#include "settings/settings_cipher.h"

namespace nv::cli {

// Turns one text into the settings' enciphered form or back, under the key from SettingsCipherKey,
// and maps the outcome to exit status 0, 1 or 2.
int RunCipherCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // The test for empty has to come first, since args[0] does not exist without an argument.
  if (args.empty() || (args[0] != "encipher" && args[0] != "decipher")) {
    return UsageError(err, "cipher", "cipher needs encipher or decipher, then TEXT");
  }
  if (args.size() != 2) return UsageError(err, "cipher", "cipher " + args[0] + " takes one TEXT");
  SettingsCipher cipher;
  cipher.InitKey(SettingsCipherKey());
  if (args[0] == "encipher") {
    out << cipher.EncipherText(args[1]) << '\n';
    return 0;
  }
  auto plain = cipher.DecipherText(args[1]);
  if (!plain) {
    err << "nestorvault-cli: cannot decipher the text: " << plain.error() << '\n';
    return 1;
  }
  out << plain.value() << '\n';
  return 0;
}

}  // namespace nv::cli
