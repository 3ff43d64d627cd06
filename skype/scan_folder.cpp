// SPDX-License-Identifier: GPL-3.0-or-later
#include "skype/scan_folder.h"

#include <filesystem>
#include <system_error>

#include "platform/paths.h"

namespace nv {

namespace fs = std::filesystem;

void ScanFolder(Dialogs& dialogs, const MessagePump& pump, const std::string& folder,
                std::vector<std::string>& list) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) {
    dialogs.Warning("Path dosen't exist!");
    return;
  }
  const std::string prefix =
      folder == kDriveRoot ? folder : folder + std::string(1, kPathDelimiter);
  for (const fs::directory_iterator end; it != end;) {
    const fs::directory_entry& entry = *it;
    const std::string path = prefix + entry.path().filename().string();
    list.push_back(path);
    // symlink_status: a linked folder is an entry, not a place to descend into.
    std::error_code status_error;
    if (entry.symlink_status(status_error).type() == fs::file_type::directory) {
      ScanFolder(dialogs, pump, path, list);
    }
    if (pump) pump();
    // A folder that vanishes while it is listed simply ends its listing.
    if (it.increment(error); error) break;
  }
}

}  // namespace nv
