// SPDX-License-Identifier: GPL-3.0-or-later
#include "skype/scan_folder.h"

#include "platform/file_system.h"
#include "platform/paths.h"

namespace nv {

void ScanFolder(Dialogs& dialogs, const MessagePump& pump, const std::string& folder,
                std::vector<std::string>& list) {
  const auto entries = ListFolder(folder);
  if (!entries) {
    dialogs.Warning("Path dosen't exist!");
    return;
  }
  const std::string prefix =
      folder == kDriveRoot ? folder : folder + std::string(1, kPathDelimiter);
  for (const FolderEntry& entry : *entries) {
    const std::string path = prefix + entry.name;
    list.push_back(path);
    // A linked folder is an entry, not a place to descend into.
    if (entry.is_folder) ScanFolder(dialogs, pump, path, list);
    if (pump) pump();
  }
}

}  // namespace nv
