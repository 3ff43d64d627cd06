// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace nv::cli {

// `accounts`: one line per entry of the account list as the Options page shows it at start,
//   NAME <tab> FOLDER <tab> checked|unchecked <tab> locked|unlocked
// `accounts files NAME`: the files, one a line in packing order, that a backup of NAME packs.
// `selected_accounts_text` is the saved selection in plain. Warnings of the folder scan and
// errors go to `err`; the result is the exit status (1 for an unknown or unchecked NAME, 2 for
// wrong arguments).
int RunAccountsCommandOn(Platform& platform, const std::string& selected_accounts_text,
                         const std::vector<std::string>& args, std::ostream& out,
                         std::ostream& err);

}  // namespace nv::cli
