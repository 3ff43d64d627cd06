// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace nv {

// This machine as the restore rule sees it.
struct LocalProfiles {
  // The path delimiter of this machine: '/' on POSIX, '\\' on Windows.
  char delimiter = '/';
  // The name of Skype's data folder below the application-data folder here.
  std::string skype_folder_name;
  // The current user's application-data folder (the home folder on POSIX), as the system gives it.
  std::string app_data_folder;
  // The home folder of another account of this machine, if it has one (POSIX only).
  std::function<std::optional<std::string>(const std::string& account)> home_of;
};

// What Restore was asked for, and the stored name of one entry.
struct TargetPathRequest {
  std::string name;
  // Empty, or ending with the local delimiter.
  std::string target_dir;
  bool restore_full_path = false;
  std::string user_name;
  bool for_current_user = false;
};

// The path an entry is restored to: the stored name itself (no target folder), the target folder
// and the name's file-name part (no full path), or the name moved into a profile of this machine
// (full path). No value when the name has no known profile layout in the last mode, or when the
// path would have an empty, "." or ".." component or leave the target folder: such an entry must
// not be written.
std::optional<std::string> TargetPath(const TargetPathRequest& request, const LocalProfiles& local);

// Whether `path` lies below `folder` (which ends with a delimiter; an empty one means "any
// absolute path") without an empty, "." or ".." component or a zero character on the way.
bool IsSafeTarget(const std::string& path, const std::string& folder, char delimiter);

// The stored name made relative: drive and root removed, "\" turned to "/". No value when the
// result has an empty, "." or ".." component.
std::optional<std::string> RelativeStoredPath(const std::string& name);

}  // namespace nv
