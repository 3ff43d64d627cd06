// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runtime_folder.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/file_system.h"
#include "platform/posix/os_error.h"
#include "platform/posix/user_folders.h"

namespace nv {

// Names the settings store, finds a private folder for runtime files, and checks who owns a
// folder, a socket or the other end of a connection. The settings path is made absolute and
// resolved through links; if resolving fails it is only tidied, and if even the absolute path
// cannot be had it is returned as given. The runtime folder is XDG_RUNTIME_DIR if that passes
// CheckPrivateFolder, else a folder made for the user, which must pass the same check.
std::string SettingsStoreIdentity() {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path file = fs::absolute(posix::RegistryFilePath(), error);
  if (error) return posix::RegistryFilePath();
  // Two spellings of one file (a link, "..") are one profile.
  fs::path resolved = fs::weakly_canonical(file, error);
  return (error ? file.lexically_normal() : resolved).string();
}

Result<std::string> PrivateRuntimeFolder(const std::string& fallback_parent) {
  // A variable that is unset, relative or fails the check is no error; the fallback is used.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && runtime[0] == '/' && CheckPrivateFolder(runtime).ok()) {
    return std::string(runtime);
  }
  // The user id keeps users with a common parent apart: user 1000 gets a name ending in "-1000".
  const std::string folder = fallback_parent + "/nestorvault-runtime-" +
                             std::to_string(static_cast<unsigned long>(geteuid()));
  if (mkdir(folder.c_str(), 0700) == 0) {
    // The umask may have taken bits; the folder is new and ours, in a parent where others
    // cannot replace it.
    if (chmod(folder.c_str(), 0700) != 0) return MakeError(posix::OsErrorMessage(folder, errno));
  } else if (errno != EEXIST) {
    return MakeError(posix::OsErrorMessage(folder, errno));
  }
  if (Result<void> checked = CheckPrivateFolder(folder); !checked) {
    return MakeError(checked.error());
  }
  return folder;
}

Result<std::string> PrivateRuntimeFolder() {
  const std::string state = posix::StateHome();
  // A relative path would make the folder depend on the working directory.
  if (state.empty() || state.front() != '/') return MakeError("Cannot find the home folder");
  const std::string parent = state + "/Nestorvault";
  if (auto made = CreateFolders(parent); !made) return MakeError(made.error());
  return PrivateRuntimeFolder(parent);
}

Result<void> CheckPrivateFolder(const std::string& path) {
  struct stat info {};
  // lstat looks at the link itself; stat would describe the folder behind it.
  if (lstat(path.c_str(), &info) != 0) return MakeError(posix::OsErrorMessage(path, errno));
  if (S_ISLNK(info.st_mode)) return MakeError(path + " is a link");
  if (!S_ISDIR(info.st_mode)) return MakeError(path + " is not a folder");
  if (info.st_uid != geteuid()) return MakeError(path + " belongs to another user");
  // The mask includes the setuid, setgid and sticky bits, so 02700 is refused just as 0755 is.
  if ((info.st_mode & 07777) != 0700) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return MakeError(path + " has the mode " + mode + ", not 0700");
  }
  return {};
}

bool IsOwnSocket(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == geteuid();
}

bool PeerIsSameUser(std::intptr_t descriptor) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // The kernel supplies these credentials, not the peer's own messages. Any failure counts as
  // another user.
  return descriptor >= 0 &&
         getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         size == sizeof peer && peer.uid == geteuid();
}

}  // namespace nv
