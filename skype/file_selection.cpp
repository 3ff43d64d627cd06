// SPDX-License-Identifier: GPL-3.0-or-later
#include "skype/file_selection.h"

#include "platform/file_system.h"
#include "platform/paths.h"
#include "skype/scan_folder.h"

namespace nv {

// Gathers one backup's paths in a single list: ScanFolder appends the contents of the matching
// account folders and then the shared pictures, and two fixed file paths close it.
void SelectAccountFiles(const std::string& account_name, const AccountList& accounts,
                        const std::string& skype_data_folder, Dialogs& dialogs,
                        const MessagePump& pump, std::vector<std::string>& account_file_list) {
  // ScanFolder only appends, so paths from an earlier call would otherwise stay in the list.
  account_file_list.clear();
  for (const AccountEntry& entry : accounts.entries()) {
    if (entry.checked && entry.name == account_name) {
      ScanFolder(dialogs, pump, entry.folder, account_file_list);
    }
  }
  const std::string delimiter(1, kPathDelimiter);
  const std::string pictures = skype_data_folder + delimiter + "Pictures";
  // ScanFolder warns about a folder it cannot list; this test spares a profile without pictures
  // that message.
  if (IsFolder(pictures)) {
    ScanFolder(dialogs, pump, pictures, account_file_list);
  }
  account_file_list.push_back(skype_data_folder + delimiter + "shared.lck");
  account_file_list.push_back(skype_data_folder + delimiter + "shared.xml");
}

}  // namespace nv
