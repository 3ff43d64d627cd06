// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nv {

// An account of this machine whose Skype data a restore may write besides the current user's.
struct LocalUser {
  std::string name;
  std::string home;
};

// This machine as the restore rule sees it.
struct LocalProfiles {
  // The path delimiter of this machine: '/' on POSIX, '\\' on Windows.
  char delimiter = '/';
  // The name of Skype's data folder below the application-data folder here.
  std::string skype_folder_name;
  // The current user's application-data folder (the home folder on POSIX), as the system gives it.
  std::string app_data_folder;
  // The normal user accounts of this machine with their homes: nobody else's data is ever
  // written, so a system account's home is never a target.
  std::vector<LocalUser> users;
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

// Where an entry goes: a folder that is trusted as it stands (the target folder, or a user's home
// below it) and the path below it, which must be walked without following links.
struct TargetLocation {
  std::string folder;    // ends with the delimiter
  std::string relative;  // levels separated by the delimiter, none empty, "." or ".."
  std::string path() const { return folder + relative; }
  bool operator==(const TargetLocation&) const = default;
};

// The place an entry is restored to: the stored name itself (no target folder), the target
// folder and the name's file-name part (no full path), or the name moved into the Skype data
// folder of a user of this machine (full path): the current user's when `for_current_user` is
// set or the name was stored from his data, else that of the normal user it was stored from.
// No value when the entry must not be written: a name of no known profile layout, one outside
// the Skype data folder, one of a user who is neither the current one nor a normal user here, a
// home that is the root folder, or a path with an empty, "." or ".." component or one that
// would leave the target folder.
std::optional<TargetLocation> TargetPath(const TargetPathRequest& request,
                                         const LocalProfiles& local);

// Whether `path` lies below `folder` (which ends with a delimiter; an empty one means "any
// absolute path") without an empty, "." or ".." component or a zero character on the way.
bool IsSafeTarget(const std::string& path, const std::string& folder, char delimiter);

// The stored name made relative: drive and root removed, "\" turned to "/". No value when the
// result has an empty, "." or ".." component.
std::optional<std::string> RelativeStoredPath(const std::string& name);

}  // namespace nv
