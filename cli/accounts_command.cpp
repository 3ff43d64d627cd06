// SPDX-License-Identifier: GPL-3.0-or-later
#include <ostream>

#include "cli/commands.h"

namespace nv::cli {

int RunAccountsCommand(const std::vector<std::string>&, std::ostream&, std::ostream& err) {
  err << "nestorvault-cli: 'accounts' is not available in this build\n";
  return 1;
}

}  // namespace nv::cli
