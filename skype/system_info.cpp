// SPDX-License-Identifier: GPL-3.0-or-later
#include "skype/system_info.h"

#include "platform/file_system.h"

namespace nv {

std::string SpecialFolderPath(Platform& platform, int csidl) {
  std::string path = csidl == kCsidlAppData ? platform.ApplicationDataFolder() : std::string();
  // A relative path would depend on the working folder; the program's folder is a stable home.
  if (path.empty() || !IsAbsolutePath(path)) {
    path = platform.ExecutableFolder();
  }
  (void)CreateFolders(path);
  return path;
}

std::string LogonName(Platform& platform) { return platform.LogonName().value_or("Unknown"); }

std::string LocalComputerName(Platform& platform) { return platform.ComputerName(); }

bool IsAdmin(Platform& platform) { return platform.IsAdministrator(); }

}  // namespace nv
