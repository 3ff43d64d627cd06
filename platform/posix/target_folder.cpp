// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/target_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/os_error.h"
#include "platform/posix/descriptor.h"
#include "platform/system_file_system.h"
#include "platform/target_walk.h"

namespace nv {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
using posix::Descriptor;

// The process's id and effective user, looked up once: each is a system call, and every small
// file would make one of each. The process keeps both; a child made by fork (which may then
// change its user) looks them up again.
std::atomic<long> process_id{0};
std::atomic<long> effective_user{-1};

void ForgetIdentity() {
  process_id.store(0);
  effective_user.store(-1);
}

void WatchForks() {
  static const int registered = ::pthread_atfork(nullptr, nullptr, ForgetIdentity);
  (void)registered;
}

bool IsAdministrator() {
  long user = effective_user.load();
  if (user < 0) {
    WatchForks();
    user = static_cast<long>(::geteuid());
    effective_user.store(user);
  }
  return user == 0;
}

bool IsLink(int folder, const std::string& name) {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Gives what the program makes in someone else's folder to that folder's owner, so his own
// programs can change and remove it. Only an administrator can, and only he needs to.
void TakeOwnerOf(int fd, const struct stat& model) {
  if (IsAdministrator()) (void)::fchown(fd, model.st_uid, model.st_gid);
}

// The outcome of walking down from a folder, with the last folder reached.
struct Walk : WalkEnd {
  Descriptor folder;
};

// Opens the folders `levels[0..count)` below `root` one by one, none through a link. Missing
// ones are made when `create` is set.
Walk OpenLevels(int root, const std::string& root_path, const std::vector<std::string>& levels,
                std::size_t count, bool create) {
  Walk walk;
  walk.folder.reset(::dup(root));
  if (walk.folder.get() < 0) {
    walk.error = errno;
    walk.where = root_path;
    return walk;
  }
  std::string path = root_path;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = levels[i];
    path += (path.ends_with('/') ? "" : "/") + name;
    int fd = ::openat(walk.folder.get(), name.c_str(), kFolderFlags);
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(walk.folder.get(), name.c_str(), 0700) == 0) {
        fd = ::openat(walk.folder.get(), name.c_str(), kFolderFlags);
        struct stat parent {};
        if (fd >= 0 && ::fstat(walk.folder.get(), &parent) == 0) TakeOwnerOf(fd, parent);
      } else if (errno == EEXIST) {
        fd = ::openat(walk.folder.get(), name.c_str(), kFolderFlags);
      }
    }
    if (fd < 0) {
      const int error_number = errno;
      walk.where = path;
      if (IsLink(walk.folder.get(), name)) {
        walk.link = true;
      } else if (error_number == ENOENT && !create) {
        walk.missing = true;
      } else {
        walk.error = error_number;
      }
      walk.folder.reset(-1);
      return walk;
    }
    walk.folder.reset(fd);
  }
  return walk;
}

// What a walk's caller needs of the folder it reaches.
enum class Need {
  kFolder,  // a descriptor of its own
  kCheck,   // only that it is reached, none of links or failures on the way
};

void ForgetWalk(KeptWalk& kept) {
  if (kept.folder >= 0) ::close(kept.folder);
  kept.folder = -1;
  kept.levels.clear();
  kept.checked = false;
}

// Keeps `folder`, reached by `levels[0..count)`, as the last walk of its target.
void KeepWalk(KeptWalk& kept, Descriptor folder, const std::vector<std::string>& levels,
              std::size_t count) {
  ForgetWalk(kept);
  struct stat st {};
  if (folder.get() < 0 || ::fstat(folder.get(), &st) != 0) return;
  kept.folder = folder.release();
  kept.device = static_cast<std::uint64_t>(st.st_dev);
  kept.inode = static_cast<std::uint64_t>(st.st_ino);
  kept.levels.assign(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(count));
  kept.checked = true;
}

// OpenLevels through the cache of the target's last walk: the same folder again costs one look
// at its path, once that path is seen to lead to that very folder still. A folder moved away or
// replaced, or a link put on the way, since the last walk makes the walk anew, so files go where
// the path leads now and never through a link. A walk to another folder takes the cache's place.
// For a new file (`new_file`), a walk that the operation just before checked is not checked
// again: nothing of ours happened in between, and a second look would be no fresher than the
// first. A new file never leaves its walk checked, so the next file's path is looked at again.
Walk CachedLevels(int root, const std::string& root_path, KeptWalk& kept,
                  const std::vector<std::string>& levels, std::size_t count, bool create, Need need,
                  bool new_file = false) {
  const bool checked = std::exchange(kept.checked, false);
  if (count == 0 && need == Need::kCheck) return Walk();
  if (kept.folder >= 0 && count > 0 && kept.levels.size() == count &&
      std::equal(kept.levels.begin(), kept.levels.end(), levels.begin())) {
    bool same = checked && new_file;
    if (!same) {
      std::string path;
      for (std::size_t i = 0; i < count; ++i) path += (i == 0 ? "" : "/") + levels[i];
      struct stat now {};
      same = ::fstatat(root, path.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
             static_cast<std::uint64_t>(now.st_dev) == kept.device &&
             static_cast<std::uint64_t>(now.st_ino) == kept.inode;
    }
    if (same) {
      Walk walk;
      if (need == Need::kFolder) walk.folder.reset(::fcntl(kept.folder, F_DUPFD_CLOEXEC, 0));
      if (need == Need::kCheck || walk.folder.get() >= 0) {
        kept.checked = !new_file;
        return walk;
      }
    }
  }
  Walk walk = OpenLevels(root, root_path, levels, count, create);
  if (count > 0 && walk.folder.get() >= 0) {
    KeepWalk(kept,
             need == Need::kCheck ? std::move(walk.folder)
                                  : Descriptor(::fcntl(walk.folder.get(), F_DUPFD_CLOEXEC, 0)),
             levels, count);
    kept.checked = kept.checked && !new_file;
  }
  return walk;
}

}  // namespace

long CurrentProcessId() {
  long id = process_id.load();
  if (id == 0) {
    WatchForks();
    id = static_cast<long>(::getpid());
    process_id.store(id);
  }
  return id;
}

bool ProcessIsRunning(long id) {
  // A process of another user may not be signalled, but it runs.
  return id > 0 && (::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM);
}

void SystemFileSystem::RemoveStalePartialFiles(TargetFolder& target, const std::string& relative) {
  const std::vector<std::string> levels =
      relative.empty() ? std::vector<std::string>{} : TargetLevels(relative);
  Walk walk = CachedLevels(target.handle_, target.path_, target.walked_, levels, levels.size(),
                           false, Need::kFolder);
  if (walk.folder.get() < 0) return;
  const int listed = ::openat(walk.folder.get(), ".", kFolderFlags);
  if (listed < 0) return;
  DIR* folder = ::fdopendir(listed);
  if (folder == nullptr) {
    ::close(listed);
    return;
  }
  // Names made before partial files named their writer count as stale once nobody wrote them
  // for an hour.
  constexpr time_t kUnnamedWriterSeconds = 3600;
  const time_t now = ::time(nullptr);
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (!IsPartialFileName(name)) continue;
    struct stat st {};
    if (::fstatat(walk.folder.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
      continue;
    const std::optional<long> writer = PartialFileWriter(name);
    if (writer ? !ProcessIsRunning(*writer) : now - st.st_mtime > kUnnamedWriterSeconds)
      stale.emplace_back(name);
  }
  ::closedir(folder);
  for (const std::string& name : stale) (void)::unlinkat(walk.folder.get(), name.c_str(), 0);
}

Result<TargetFolder> SystemFileSystem::OpenTargetFolder(const std::string& path, bool create) {
  if (create) {
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return OsError("Cannot open the folder", path, errno);
  return TargetFolder(fd, path);
}

TargetFolder::TargetFolder(TargetFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      path_(std::move(other.path_)),
      walked_(std::exchange(other.walked_, KeptWalk{})) {}

TargetFolder& TargetFolder::operator=(TargetFolder&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(handle_);
    ForgetWalk(walked_);
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
    walked_ = std::exchange(other.walked_, KeptWalk{});
  }
  return *this;
}

TargetFolder::~TargetFolder() {
  if (handle_ >= 0) ::close(handle_);
  if (walked_.folder >= 0) ::close(walked_.folder);
}

Result<TargetEntry> SystemFileSystem::Inspect(const TargetFolder& target,
                                              const std::string& relative) {
  const std::vector<std::string> levels = TargetLevels(relative);
  Walk walk = CachedLevels(target.handle_, target.path_, target.walked_, levels, levels.size() - 1,
                           false, Need::kFolder);
  if (walk.missing) return TargetEntry{};
  if (walk.link) return TargetEntry{TargetEntry::kLink};
  if (walk.error != 0) return WalkError(walk);
  struct stat st {};
  if (::fstatat(walk.folder.get(), levels.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return TargetEntry{};
    return OsError("Cannot read the state of", target.path_ + "/" + relative, errno);
  }
  if (S_ISLNK(st.st_mode)) return TargetEntry{TargetEntry::kLink};
  if (!S_ISREG(st.st_mode)) return TargetEntry{TargetEntry::kOther};
  return TargetEntry{TargetEntry::kFile, DosDateTimeFromTime(st.st_mtim.tv_sec)};
}

Result<bool> SystemFileSystem::MakeFolders(TargetFolder& target, const std::string& relative) {
  const std::vector<std::string> levels = TargetLevels(relative);
  const Walk walk = CachedLevels(target.handle_, target.path_, target.walked_, levels,
                                 levels.size() - 1, true, Need::kCheck);
  if (walk.link) return false;
  if (walk.error != 0) return WalkError(walk);
  return true;
}

Result<void> SystemFileSystem::RemoveEmptyFolder(TargetFolder& target,
                                                 const std::string& relative) {
  const std::vector<std::string> levels = TargetLevels(relative);
  // The folder may be the one walked to last, or on its way.
  ForgetWalk(target.walked_);
  const Walk walk = OpenLevels(target.handle_, target.path_, levels, levels.size() - 1, false);
  if (walk.missing || walk.link) return {};
  if (walk.error != 0) return WalkError(walk);
  // A link at the name is no folder: it is refused, never followed.
  if (::unlinkat(walk.folder.get(), levels.back().c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT &&
      errno != ENOTDIR)
    return OsError("Cannot remove the folder",
                   target.path_ + (target.path_.ends_with('/') ? "" : "/") + relative, errno);
  return {};
}

Result<TargetFile> SystemFileSystem::NewFile(TargetFolder& folder, const std::string& relative) {
  const std::vector<std::string> levels = TargetLevels(relative);
  Walk walk = CachedLevels(folder.handle_, folder.path_, folder.walked_, levels, levels.size() - 1,
                           false, Need::kFolder, /*new_file=*/true);
  if (walk.link || walk.error != 0) return WalkError(walk);
  if (walk.missing) return OsError("Cannot open the folder", walk.where, ENOENT);
  const std::string& name = levels.back();
  const std::string target = folder.path_ + (folder.path_.ends_with('/') ? "" : "/") + relative;
  // Only a regular file is ever replaced: a device or a pipe at the target (a name such as
  // /dev/null) stays what it is.
  struct stat st {};
  const bool replaces = ::fstatat(walk.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (replaces) {
    if (S_ISLNK(st.st_mode)) return MakeError("A symbolic link stands at " + target);
    if (!S_ISREG(st.st_mode)) return MakeError("Not a regular file, not replaced: " + target);
  } else if (errno != ENOENT) {
    return OsError("Cannot open", target, errno);
  }
  for (int attempt = 0;; ++attempt) {
    std::string temp = PartialFileName();
    const int fd = ::openat(walk.folder.get(), temp.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      return TargetFile(walk.folder.release(), std::move(temp), name, File(fd, target), replaces);
    }
    if (errno != EEXIST || attempt == 100)
      return OsError("Cannot create a file beside", target, errno);
  }
}

TargetFile::TargetFile(TargetFile&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)),
      temp_name_(std::move(other.temp_name_)),
      name_(std::move(other.name_)),
      file_(std::move(other.file_)),
      replaces_(other.replaces_) {}

TargetFile& TargetFile::operator=(TargetFile&& other) noexcept {
  if (this != &other) {
    Discard();
    folder_ = std::exchange(other.folder_, -1);
    temp_name_ = std::move(other.temp_name_);
    name_ = std::move(other.name_);
    file_ = std::move(other.file_);
    replaces_ = other.replaces_;
  }
  return *this;
}

TargetFile::~TargetFile() { Discard(); }

void TargetFile::Discard() {
  if (folder_ < 0) return;
  // Part of the commit or the drop, not an operation of its own.
  (void)FileSystem::System().Close(file_);
  (void)::unlinkat(folder_, temp_name_.c_str(), 0);
  ::close(std::exchange(folder_, -1));
}

Result<void> SystemFileSystem::Commit(TargetFile& file) {
  if (file.folder_ < 0) return MakeError("The file " + file.file_.path() + " is no longer open");
  const std::string target = file.file_.path();
  const int fd = file.file_.native_handle();
  struct stat model {};
  if (::fstatat(file.folder_, file.name_.c_str(), &model, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(model.st_mode)) {
      file.Discard();
      return MakeError("A symbolic link stands at " + target);
    }
    if (S_ISREG(model.st_mode)) {
      (void)::fchmod(fd, model.st_mode & 07777);
      TakeOwnerOf(fd, model);
    }
  } else if (::fstat(file.folder_, &model) == 0) {
    TakeOwnerOf(fd, model);
  }
  return file.Rename();
}

Result<void> SystemFileSystem::CommitAsIs(TargetFile& file) {
  if (file.folder_ < 0) return MakeError("The file " + file.file_.path() + " is no longer open");
  return file.Rename();
}

Result<void> TargetFile::Rename() {
  const std::string target = file_.path();
  if (auto closed = FileSystem::System().Close(file_); !closed) {
    Discard();
    return closed;
  }
  if (::renameat(folder_, temp_name_.c_str(), folder_, name_.c_str()) != 0) {
    const int error_number = errno;
    Discard();
    return OsError("Cannot replace", target, error_number);
  }
  ::close(std::exchange(folder_, -1));
  return {};
}

}  // namespace nv
