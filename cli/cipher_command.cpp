// SPDX-License-Identifier: GPL-3.0-or-later
#include <ostream>

#include "cli/commands.h"
#include "settings/settings_cipher.h"

namespace nv::cli {

int RunCipherCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 2 || (args[0] != "encipher" && args[0] != "decipher")) {
    err << "usage: nestorvault-cli cipher encipher|decipher TEXT\n";
    return 2;
  }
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
