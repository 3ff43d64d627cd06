// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/message_pump.h"
#include "skype/account_entries.h"

namespace nv {

// Rebuilds `account_file_list` with what a backup of `account_name` packs, in this order:
// everything below the folder of each checked entry of that name (not the folder itself),
// everything below SkypeDataFolder "/Pictures" when that folder exists, then the paths
// "/shared.lck" and "/shared.xml" of `skype_data_folder`, whether or not they exist. The
// paths may name folders and missing files; the archive writer packs only existing files.
// An account folder that has gone shows "Path dosen't exist!"; `pump` runs after each entry.
// (Once WybierzFoldery.)
void SelectAccountFiles(const std::string& account_name, const AccountList& accounts,
                        const std::string& skype_data_folder, Dialogs& dialogs,
                        const MessagePump& pump, std::vector<std::string>& account_file_list);

}  // namespace nv
