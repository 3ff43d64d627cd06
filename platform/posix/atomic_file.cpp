// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/posix/os_error.h"

namespace nv::posix {

namespace {

namespace fs = std::filesystem;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The file a chain of symbolic links ends at (it may not exist yet); the path itself otherwise.
std::string ResolveTarget(const std::string& path) {
  constexpr int kMaxLinks = 40;
  fs::path current = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    std::error_code error;
    const fs::path target = fs::read_symlink(current, error);
    if (error) break;
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return current.string();
}

// The suffix that mkstemp puts in place of "XXXXXX": letters and digits.
constexpr std::size_t kSuffixLength = 6;
// Between mkstemp and flock a temporary file is briefly unlocked; one this old is past that.
constexpr time_t kStaleAfterSeconds = 10;

bool IsTemporaryNameOf(std::string_view name, std::string_view base) {
  if (name.size() != base.size() + 1 + kSuffixLength || !name.starts_with(base) ||
      name[base.size()] != '.') {
    return false;
  }
  return std::all_of(
      name.begin() + static_cast<std::ptrdiff_t>(base.size()) + 1, name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      });
}

// Removes the temporary files of `target` that writes killed before their rename left behind.
// A file is ours only by its name, type and owner; one that a writer still holds locked, or
// that changed in the last seconds, is left. Best effort: a file that cannot be examined stays.
void RemoveStaleTemporaries(const fs::path& target) {
  const std::string base = target.filename().string();
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const time_t now = ::time(nullptr);
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    if (!IsTemporaryNameOf(path.filename().string(), base)) continue;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        now - info.st_mtime < kStaleAfterSeconds) {
      continue;
    }
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat held {};
    if (::fstat(fd.get(), &held) != 0 || held.st_dev != info.st_dev || held.st_ino != info.st_ino) {
      continue;
    }
    ::unlink(path.c_str());
  }
}

}  // namespace

Result<void> WriteFileAtomically(const std::string& path, std::string_view content, mode_t mode) {
  const std::string target = ResolveTarget(path);
  const fs::path folder = fs::path(target).parent_path();
  std::error_code error;
  if (!folder.empty()) {
    fs::create_directories(folder, error);
    if (error) {
      return MakeError(
          OsErrorMessage("Cannot create the folder \"" + folder.string() + "\"", error.value()));
    }
  }

  RemoveStaleTemporaries(target);
  std::string temporary = target + ".XXXXXX";
  FileDescriptor fd(::mkstemp(temporary.data()));
  if (fd.get() < 0) return MakeError(OsErrorMessage("Cannot create \"" + temporary + "\"", errno));
  // Held until the file is closed after the rename, so that no other writer takes it for a
  // stale one. Where the file system has no locks, no writer removes anything.
  ::flock(fd.get(), LOCK_EX | LOCK_NB);
  const auto fail = [&](const std::string& what) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    return MakeError(OsErrorMessage(what + " \"" + target + "\"", saved));
  };
  if (::fchmod(fd.get(), mode) != 0) return fail("Cannot set the mode of");
  if (!WriteAll(fd.get(), content)) return fail("Cannot write");
  if (::fsync(fd.get()) != 0) return fail("Cannot flush");
  // The file stays open, and locked, past the rename; after fsync its close has no error to tell.
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail("Cannot replace");

  // The rename itself must reach the disk too.
  const int folder_fd =
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
  return {};
}

Result<std::optional<std::string>> ReadWholeFile(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return MakeError(OsErrorMessage("Cannot open \"" + path + "\"", errno));
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return MakeError(OsErrorMessage("Cannot read \"" + path + "\"", errno));
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return std::optional<std::string>(std::move(content));
}

}  // namespace nv::posix
