// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <utility>

#include "platform/os_error.h"
#include "platform/posix/descriptor.h"
#include "platform/system_file_system.h"

namespace nv {
namespace {

// Carries out the file operations of SystemFileSystem with POSIX calls and turns failures into
// Results that carry the path and errno. An open file is a File that owns its descriptor; reading,
// writing and skipping share the position the kernel keeps for it. The OwnLinks methods first send
// the path through WalkOwnLinks, which checks the owner of each link and remembers one folder per
// thread. DOS notions are mapped: packed dates to modification times, hidden to a leading dot, the
// archive flag to a stamp in an extended attribute.
constexpr const char* kArchiveAttribute = "user.nestorvault.archive";

// What ClearArchiveFlag stores: the file's state at that moment.
std::string ArchiveStamp(const struct stat& st) {
  // A file of 42 bytes changed at second 1700000000 and 5 ns gives "1700000000.5:42". The text is
  // compared for equality and never parsed, so the nanoseconds need no padding. Storing the
  // attribute does not alter the modification time, so a stamp does not outdate itself.
  return std::to_string(static_cast<long long>(st.st_mtim.tv_sec)) + "." +
         std::to_string(static_cast<long>(st.st_mtim.tv_nsec)) + ":" +
         std::to_string(static_cast<long long>(st.st_size));
}

// POSIX lets the first two codes differ, so both are tested.
bool NoExtendedAttributes(int error_number) {
  return error_number == ENOTSUP || error_number == EOPNOTSUPP || error_number == ENOSYS;
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Symbolic links followed on one path at most, as the kernel allows.
constexpr int kMaxLinks = 40;

using posix::Descriptor;

// Where a path leads when only the links of the current user and the administrator are followed.
// Each level is opened from the one above without following it; a link is read from the very
// object whose owner was checked, so it cannot be swapped in between.
// A level of such a walk: a descriptor of its own, or the kept last folder's, borrowed.
class Level {
 public:
  Level() = default;
  explicit Level(int fd) : owned_(fd), fd_(fd) {}
  static Level Borrowed(int fd) {
    Level level;
    level.fd_ = fd;
    return level;
  }
  Level(Level&& other) noexcept
      : owned_(std::move(other.owned_)), fd_(std::exchange(other.fd_, -1)) {}
  Level& operator=(Level&& other) noexcept {
    owned_ = std::move(other.owned_);
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  int get() const { return fd_; }
  void reset(int fd) {
    owned_.reset(fd);
    fd_ = fd;
  }

 private:
  Descriptor owned_;
  int fd_ = -1;
};

struct OwnLinksWalk {
  Level parent;      // the folder holding the last level
  std::string name;  // the last level's name in it
  // The last level, opened for its path only; none when it was looked at from its folder alone.
  Level object;
  struct stat st {};
  // Set while `error` stays 0, so a caller that tests `error` alone would take the refused link
  // for success.
  bool foreign_link = false;
  int error = 0;
};

// Puts the levels of `path` before those still waiting, so a link's target is walked before the
// rest of the path: with "c" waiting, "x//y" gives x, y, c. Empty levels are dropped.
void PushLevels(std::deque<std::string>& levels, std::string_view path) {
  std::deque<std::string> front;
  std::size_t from = 0;
  while (from <= path.size()) {
    const std::size_t end = std::min(path.find('/', from), path.size());
    if (end > from) front.emplace_back(path.substr(from, end - from));
    from = end + 1;
  }
  levels.insert(levels.begin(), front.begin(), front.end());
}

// O_PATH needs no read permission on the object and does not set off a device or pipe. Together
// with O_NOFOLLOW it opens a link itself, so fstat then tells the link's owner.
constexpr int kPathFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// The folder of the last walk without links, kept open: a backup reads files folder by folder,
// and walking every level again for each small file costs more than reading it. The folder is
// used again only while its path still names that very object; it was checked when it was
// walked, so starting from it is as safe as walking to it.
struct LastFolder {
  std::string path;
  Descriptor object;
  struct stat st {};
};
// One per thread, so it needs no lock; its descriptor stays open until another folder replaces it
// or the thread ends.
thread_local LastFolder last_folder;

bool StartAtLastFolder(const std::string& path, OwnLinksWalk& walk,
                       std::deque<std::string>& levels) {
  const std::size_t slash = path.find_last_of('/');
  if (last_folder.object.get() < 0 || slash == std::string::npos || slash == 0 ||
      slash + 1 == path.size() || std::string_view(path).substr(0, slash) != last_folder.path)
    return false;
  struct stat now {};
  if (::stat(last_folder.path.c_str(), &now) != 0 || now.st_dev != last_folder.st.st_dev ||
      now.st_ino != last_folder.st.st_ino)
    return false;
  // Borrowed: the walk below it is one level, and never replaces the folder kept.
  walk.object = Level::Borrowed(last_folder.object.get());
  walk.st = last_folder.st;
  levels.emplace_back(path.substr(slash + 1));
  return true;
}

void KeepLastFolder(const std::string& path, const OwnLinksWalk& walk) {
  const std::size_t slash = path.find_last_of('/');
  if (walk.error != 0 || walk.foreign_link || walk.parent.get() < 0 || slash == std::string::npos ||
      slash == 0)
    return;
  const std::string_view folder = std::string_view(path).substr(0, slash);
  if ((folder == last_folder.path && last_folder.object.get() >= 0) ||
      walk.parent.get() == last_folder.object.get())
    return;
  Descriptor copy(::fcntl(walk.parent.get(), F_DUPFD_CLOEXEC, 0));
  struct stat st {};
  if (copy.get() < 0 || ::fstat(copy.get(), &st) != 0) return;
  last_folder.path = std::string(folder);
  last_folder.object = std::move(copy);
  last_folder.st = st;
}

OwnLinksWalk WalkOwnLinks(const std::string& path) {
  OwnLinksWalk walk;
  std::deque<std::string> levels;
  const bool from_last_folder = path.starts_with('/') && StartAtLastFolder(path, walk, levels);
  if (!from_last_folder) {
    walk.object.reset(::open(path.starts_with('/') ? "/" : ".", kPathFlags | O_DIRECTORY));
    if (walk.object.get() < 0 || ::fstat(walk.object.get(), &walk.st) != 0) {
      walk.error = errno;
      return walk;
    }
    PushLevels(levels, path);
  }
  int links = 0;
  while (!levels.empty()) {
    const std::string name = std::move(levels.front());
    levels.pop_front();
    if (name == ".") continue;
    if (!S_ISDIR(walk.st.st_mode)) {
      walk.error = ENOTDIR;
      return walk;
    }
    struct stat st {};
    // The last level is only looked at from its folder, as long as it is no link: whoever opens
    // it opens it from that folder and checks it is still what was seen here. A link is opened,
    // so that it is read from the very object whose owner is checked.
    if (levels.empty()) {
      if (::fstatat(walk.object.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        walk.error = errno;
        return walk;
      }
      if (!S_ISLNK(st.st_mode)) {
        walk.parent = std::move(walk.object);
        walk.object = Level();
        walk.name = name;
        walk.st = st;
        continue;
      }
    }
    Level next(::openat(walk.object.get(), name.c_str(), kPathFlags));
    if (next.get() < 0 || ::fstat(next.get(), &st) != 0) {
      walk.error = errno;
      return walk;
    }
    if (!S_ISLNK(st.st_mode)) {
      walk.parent = std::move(walk.object);
      walk.object = std::move(next);
      walk.name = name;
      walk.st = st;
      continue;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
      walk.foreign_link = true;
      return walk;
    }
    if (++links > kMaxLinks) {
      walk.error = ELOOP;
      return walk;
    }
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    const ssize_t length = ::readlinkat(next.get(), "", target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
      walk.error = length < 0 ? errno : ENAMETOOLONG;
      return walk;
    }
    target.resize(static_cast<std::size_t>(length));
    if (target.starts_with('/')) {
      walk.object.reset(::open("/", kPathFlags | O_DIRECTORY));
      if (walk.object.get() < 0 || ::fstat(walk.object.get(), &walk.st) != 0) {
        walk.error = errno;
        return walk;
      }
    }
    PushLevels(levels, target);
  }
  // Only a folder reached without links is the object its path names.
  if (links == 0 && path.starts_with('/')) KeepLastFolder(path, walk);
  return walk;
}

}  // namespace

// Packs local time with the date in the upper 16 bits: year since 1980 (7 bits), month (4), day
// (5), then hour (5), minute (6) and half the seconds (5). Seven bits reach from 1980 to 2107, so
// years outside are clamped to the first or last value instead of spilling into other fields.
DosDateTime DosDateTimeFromTime(std::time_t moment) {
  struct tm parts {};
  if (localtime_r(&moment, &parts) == nullptr || parts.tm_year < 80) return kFirstDosDateTime;
  if (parts.tm_year > 207) return kLastDosDateTime;
  const std::uint32_t date = (static_cast<std::uint32_t>(parts.tm_year - 80) << 9) |
                             (static_cast<std::uint32_t>(parts.tm_mon + 1) << 5) |
                             static_cast<std::uint32_t>(parts.tm_mday);
  const std::uint32_t time = (static_cast<std::uint32_t>(parts.tm_hour) << 11) |
                             (static_cast<std::uint32_t>(parts.tm_min) << 5) |
                             static_cast<std::uint32_t>(parts.tm_sec / 2);
  // 15 March 2024, 10:30:45 has the date 44<<9 | 3<<5 | 15 = 0x586F and the time 10<<11 | 30<<5 |
  // 22 = 0x53D6, together 0x586F53D6. Unpacked, it reads 10:30:44.
  return static_cast<DosDateTime>((date << 16) | time);
}

// Fields out of range are not refused, as mktime normalizes them: a packed 0 has month 0 and day 0
// and becomes 30 November 1979.
std::time_t TimeFromDosDateTime(DosDateTime packed) {
  const auto bits = static_cast<std::uint32_t>(packed);
  struct tm parts {};
  parts.tm_year = static_cast<int>((bits >> 25) & 0x7F) + 80;
  parts.tm_mon = static_cast<int>((bits >> 21) & 0x0F) - 1;
  parts.tm_mday = static_cast<int>((bits >> 16) & 0x1F);
  parts.tm_hour = static_cast<int>((bits >> 11) & 0x1F);
  parts.tm_min = static_cast<int>((bits >> 5) & 0x3F);
  parts.tm_sec = static_cast<int>(bits & 0x1F) * 2;
  // Lets mktime find out whether summer time applied at that moment; the packed form does not
  // tell.
  parts.tm_isdst = -1;
  return mktime(&parts);
}

// An error of this close is lost; whoever needs to know of it calls SystemFileSystem::Close first.
File::~File() {
  if (handle_ >= 0) ::close(handle_);
}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test a move onto itself would close the very handle it is to keep.
  if (this != &other) {
    if (handle_ >= 0) ::close(handle_);
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

Result<File> SystemFileSystem::OpenRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return OsError("Cannot open", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error_number = errno;
    ::close(fd);
    return OsError("Cannot open", path, error_number);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return OsError("Cannot open", path, EISDIR);
    return MakeError("Cannot open " + path + ": not a regular file");
  }
  // Of the flags it was opened with, F_SETFL changes O_NONBLOCK only: no need to read them.
  (void)::fcntl(fd, F_SETFL, 0);
  return File(fd, path);
}

Result<File> SystemFileSystem::OpenReadOwnLinks(const std::string& path) {
  const OwnLinksWalk walk = WalkOwnLinks(path);
  if (walk.foreign_link)
    return MakeError("Cannot open " + path + ": a symbolic link of another user stands on the way");
  if (walk.error != 0) return OsError("Cannot open", path, walk.error);
  if (!S_ISREG(walk.st.st_mode) || walk.parent.get() < 0)
    return OsError("Cannot open", path, S_ISDIR(walk.st.st_mode) ? EISDIR : EINVAL);
  // Opened again from its folder to read it; it must still be the object that was checked.
  Descriptor fd(::openat(walk.parent.get(), walk.name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return OsError("Cannot open", path, errno);
  if (st.st_dev != walk.st.st_dev || st.st_ino != walk.st.st_ino)
    return OsError("Cannot open", path, ESTALE);
  (void)::fcntl(fd.get(), F_SETFL, 0);  // as in OpenRead
  return File(fd.release(), path);
}

PathKind SystemFileSystem::InspectOwnLinks(const std::string& path) {
  const OwnLinksWalk walk = WalkOwnLinks(path);
  if (walk.foreign_link) return PathKind::kForeignLink;
  // Any failure of the walk reads as missing, a folder without search permission included.
  if (walk.error != 0) return PathKind::kMissing;
  if (S_ISREG(walk.st.st_mode)) return PathKind::kFile;
  if (S_ISDIR(walk.st.st_mode)) return PathKind::kFolder;
  return PathKind::kOther;
}

Result<File> SystemFileSystem::Create(const std::string& path) {
  // An existing file is emptied, not refused. The umask of the process takes its bits from 0666.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return OsError("Cannot create", path, errno);
  return File(fd, path);
}

Result<File> SystemFileSystem::OpenAppend(const std::string& path) {
  // Without O_CREAT a missing file is an error. The position is set to the end once, not held
  // there by O_APPEND, so a later Skip moves where the next write lands.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return OsError("Cannot open", path, errno);
  if (::lseek(fd, 0, SEEK_END) < 0) {
    const int error_number = errno;
    ::close(fd);
    return OsError("Cannot seek in", path, error_number);
  }
  return File(fd, path);
}

// May return fewer bytes than asked; 0 means the end of the file, or a `size` of 0. A call
// interrupted by a signal is repeated.
Result<std::size_t> SystemFileSystem::Read(File& file, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(file.handle_, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return OsError("Cannot read", file.path_, errno);
  }
}

// One write may take only part of the data, so the loop goes on from where it stopped. After an
// error some of the bytes may already be in the file.
Result<void> SystemFileSystem::Write(File& file, const void* buffer, std::size_t size) {
  const auto* bytes = static_cast<const char*>(buffer);
  while (size > 0) {
    const ssize_t put = ::write(file.handle_, bytes, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return OsError("Cannot write", file.path_, errno);
    }
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return {};
}

// Counts from the current position, and a negative offset goes back. Going past the end is no
// error; a read there just finds no data.
Result<void> SystemFileSystem::Skip(File& file, std::int64_t offset) {
  if (::lseek(file.handle_, static_cast<off_t>(offset), SEEK_CUR) < 0)
    return OsError("Cannot seek in", file.path_, errno);
  return {};
}

Result<std::int64_t> SystemFileSystem::Position(const File& file) {
  const off_t at = ::lseek(file.handle_, 0, SEEK_CUR);
  if (at < 0) return OsError("Cannot seek in", file.path_, errno);
  return static_cast<std::int64_t>(at);
}

Result<std::int64_t> SystemFileSystem::Size(const File& file) {
  struct stat st {};
  if (::fstat(file.handle_, &st) != 0) return OsError("Cannot read the size of", file.path_, errno);
  return static_cast<std::int64_t>(st.st_size);
}

Result<void> SystemFileSystem::Sync(File& file) {
  // Flushes the content and the size needed to read it back, but not necessarily the file's times.
  if (::fdatasync(file.handle_) != 0) return OsError("Cannot write", file.path_, errno);
  return {};
}

Result<void> SystemFileSystem::Close(File& file) {
  if (file.handle_ < 0) return {};
  // The handle is given up before the outcome is known: on Linux the descriptor is gone even when
  // close fails, and closing it again could hit a file opened since. A second Close therefore
  // succeeds without doing anything.
  const int rc = ::close(std::exchange(file.handle_, -1));
  if (rc != 0) return OsError("Cannot close", file.path_, errno);
  return {};
}

Result<DosDateTime> SystemFileSystem::FileDate(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return OsError("Cannot read the time of", path, errno);
  return DosDateTimeFromTime(st.st_mtim.tv_sec);
}

Result<DosDateTime> SystemFileSystem::OpenFileDate(const File& file) {
  struct stat st {};
  if (::fstat(file.native_handle(), &st) != 0)
    return OsError("Cannot read the time of", file.path(), errno);
  return DosDateTimeFromTime(st.st_mtim.tv_sec);
}

Result<void> SystemFileSystem::SetFileDate(const std::string& path, DosDateTime packed) {
  // The first entry is the access time, left as it is; the second is the modification time, set to
  // a whole, even second.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {TimeFromDosDateTime(packed), 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    return OsError("Cannot set the time of", path, errno);
  return {};
}

Result<void> SystemFileSystem::SetOpenFileDate(const File& file, DosDateTime packed) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {TimeFromDosDateTime(packed), 0}};
  if (::futimens(file.native_handle(), times) != 0)
    return OsError("Cannot set the time of", file.path(), errno);
  return {};
}

Result<FileAttributes> SystemFileSystem::ReadAttributes(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return OsError("Cannot read the attributes of", path, errno);
  FileAttributes attributes;
  attributes.hidden = BaseName(path).starts_with('.');
  // Looks at the owner's write bit alone, whoever runs the program.
  attributes.read_only = (st.st_mode & S_IWUSR) == 0;
  char stored[128];
  const ssize_t size = ::getxattr(path.c_str(), kArchiveAttribute, stored, sizeof stored);
  // The flag counts as set when the stamp is absent, unreadable or different, so a new file has it
  // without anything being stored, and a change of time or size brings it back.
  attributes.archive =
      size < 0 || std::string_view(stored, static_cast<std::size_t>(size)) != ArchiveStamp(st);
  return attributes;
}

// Stores the stamp of the file that `get` describes through `set`.
template <typename Get, typename Set>
Result<void> StoreArchiveStamp(const std::string& path, Get get, Set set) {
  struct stat st {};
  if (get(st) != 0) return OsError("Cannot read the attributes of", path, errno);
  const std::string stamp = ArchiveStamp(st);
  if (set(stamp) != 0) {
    // Where the file system has no extended attributes this still reports success, but no stamp
    // exists and ReadAttributes goes on showing the archive flag.
    if (NoExtendedAttributes(errno)) return {};
    return OsError("Cannot clear the archive flag of", path, errno);
  }
  return {};
}

// Must come after the last write and after setting the file's date: either can change the time or
// size in the stamp, and the flag would be set again.
Result<void> SystemFileSystem::ClearArchiveFlag(const std::string& path) {
  return StoreArchiveStamp(
      path, [&](struct stat& st) { return ::stat(path.c_str(), &st); },
      [&](const std::string& stamp) {
        return ::setxattr(path.c_str(), kArchiveAttribute, stamp.data(), stamp.size(), 0);
      });
}

// Works on the open file, so a rename or replacement of the path meanwhile cannot put the stamp on
// another file.
Result<void> SystemFileSystem::ClearOpenFileArchiveFlag(const File& file) {
  const int fd = file.native_handle();
  return StoreArchiveStamp(
      file.path(), [&](struct stat& st) { return ::fstat(fd, &st); },
      [&](const std::string& stamp) {
        return ::fsetxattr(fd, kArchiveAttribute, stamp.data(), stamp.size(), 0);
      });
}

PathKind SystemFileSystem::KindOf(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link is judged by its target, and one whose target is gone counts as
  // missing.
  if (::stat(path.c_str(), &st) != 0) return PathKind::kMissing;
  if (S_ISREG(st.st_mode)) return PathKind::kFile;
  if (S_ISDIR(st.st_mode)) return PathKind::kFolder;
  return PathKind::kOther;
}

bool SystemFileSystem::IsProgramFile(const std::string& path) {
  // The kind is tested too because for a folder X_OK means permission to search it.
  return KindOf(path) == PathKind::kFile && ::access(path.c_str(), X_OK) == 0;
}

Result<void> SystemFileSystem::CreateFolders(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  // What counts is that the folder is there in the end: an error is passed over if, for instance,
  // another process has made it meanwhile.
  if (error && KindOf(path) != PathKind::kFolder)
    return OsError("Cannot create the folder", path, error.value());
  return {};
}

Result<void> SystemFileSystem::RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return OsError("Cannot remove", path, errno);
  return {};
}

Result<void> SystemFileSystem::RenameFile(const std::string& from, const std::string& to) {
  // An existing `to` is replaced in one step. The call fails when the two paths lie on different
  // file systems.
  if (::rename(from.c_str(), to.c_str()) != 0) return OsError("Cannot rename", from, errno);
  return {};
}

Result<std::int64_t> SystemFileSystem::FreeSpace(const File& file) {
  struct statvfs st {};
  if (::fstatvfs(file.native_handle(), &st) != 0)
    return OsError("Cannot read the free space of", file.path(), errno);
  // f_bavail leaves out the blocks reserved for the administrator and counts in units of f_frsize:
  // 1000 blocks of 4096 bytes give 4096000.
  return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

Result<std::string> AbsolutePath(const std::string& path) {
  if (path.empty()) return MakeError("An empty path names no file or folder");
  std::error_code error;
  // ".." is resolved in the text alone, without looking at links: /a/l/../b becomes /a/b even if l
  // is a link to elsewhere.
  std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
  if (error) return OsError("Cannot make absolute", path, error.value());
  if (!absolute.starts_with('/')) return OsError("Cannot make absolute", path, ENOENT);
  return absolute;
}

bool IsAbsolutePath(const std::string& path) { return path.starts_with('/'); }

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. Trailing slashes are cut afterwards, but "/" itself stays.
  std::string result = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

Result<std::string> SystemFileSystem::CreateUniqueTempFile(std::string_view prefix) {
  std::string pattern = TemporaryFolder() + "/" + std::string(prefix) + "XXXXXX";
  // mkstemp creates the file and writes its name into `pattern`. The empty file is left in place
  // to keep the name taken; the caller has to remove it.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return OsError("Cannot create a temporary file in", TemporaryFolder(), errno);
  ::close(fd);
  return pattern;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // FNM_NOESCAPE makes a backslash an ordinary character. Without FNM_PERIOD a "*" also matches a
  // leading dot, so "*.db" matches ".x.db".
  return ::fnmatch(std::string(pattern).c_str(), std::string(name).c_str(), FNM_NOESCAPE) == 0;
}

Result<std::vector<FolderEntry>> SystemFileSystem::ListFolder(const std::string& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return OsError("Cannot list", folder, errno);
  std::vector<FolderEntry> entries;
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  while (const dirent* item = ::readdir(dir.get())) {
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry entry;
    entry.name = name;
    entry.hidden = name.starts_with('.');
    const std::string full = prefix + entry.name;
    struct stat st {};
    // An entry removed since readdir returned it is left out and does not fail the listing.
    if (::lstat(full.c_str(), &st) != 0) continue;
    // Must be read before the next line replaces `st` with the link's target. A link to a folder
    // thus is neither folder nor file, and a caller that descends by `is_folder` cannot be led
    // round in a circle by links.
    entry.is_folder = S_ISDIR(st.st_mode);
    // A link to a file is listed as a file; one whose target cannot be reached is left out.
    if (S_ISLNK(st.st_mode) && ::stat(full.c_str(), &st) != 0) continue;
    entry.is_file = S_ISREG(st.st_mode);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace nv
