// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/target_folder.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/os_error.h"
#include "platform/system_file_system.h"
#include "platform/target_walk.h"
#include "platform/win32/file_time.h"
#include "platform/win32/wide.h"

namespace nv {

namespace {

using win32::Wide;

HANDLE h(NativeFile native) { return static_cast<HANDLE>(native); }

// The folder itself, held open so it cannot be renamed or removed while files are written below
// it.
HANDLE OpenFolderHandle(const std::string& path) {
  return CreateFileW(Wide(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

std::string Join(const std::string& folder, const std::string& relative) {
  std::string joined = folder;
  if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') joined += '\\';
  for (const char c : relative) joined += c == '/' ? '\\' : c;
  return joined;
}

using Walk = WalkEnd;

// Walks the first `count` levels of `levels` below `root`, refusing reparse points; with
// `create` it makes the missing folders.
Walk WalkLevels(const std::string& root, const std::vector<std::string>& levels, std::size_t count,
                bool create) {
  Walk walk;
  std::string at = root;
  for (std::size_t i = 0; i < count; ++i) {
    at = Join(at, levels[i]);
    walk.where = at;
    DWORD attributes = GetFileAttributesW(Wide(at).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        walk.error = error;
        return walk;
      }
      if (!create) {
        walk.missing = true;
        return walk;
      }
      if (!CreateDirectoryW(Wide(at).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        walk.error = GetLastError();
        return walk;
      }
      attributes = GetFileAttributesW(Wide(at).c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        walk.error = GetLastError();
        return walk;
      }
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      walk.link = true;
      return walk;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      walk.error = ERROR_DIRECTORY;
      return walk;
    }
  }
  return walk;
}

}  // namespace

long CurrentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

bool ProcessIsRunning(long id) {
  HANDLE process =
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  // A process of another user may not be opened, but it runs.
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

void SystemFileSystem::RemoveStalePartialFiles(TargetFolder& target, const std::string& relative) {
  const std::vector<std::string> levels =
      relative.empty() ? std::vector<std::string>{} : TargetLevels(relative);
  const Walk walk = WalkLevels(target.path_, levels, levels.size(), false);
  if (walk.link || walk.missing || walk.error != 0) return;
  const std::string folder = relative.empty() ? target.path_ : Join(target.path_, relative);
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(Wide(Join(folder, ".nvpart-*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  // Names made before partial files named their writer count as stale once nobody wrote them
  // for an hour (in the 100-nanosecond units of file times).
  constexpr std::uint64_t kUnnamedWriterAge = 3600ULL * 10'000'000ULL;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  std::vector<std::string> stale;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
      continue;
    const std::string name = win32::Utf8(found.cFileName);
    const std::optional<long> writer = PartialFileWriter(name);
    if (writer ? !ProcessIsRunning(*writer)
               : ticks(now) - ticks(found.ftLastWriteTime) > kUnnamedWriterAge)
      stale.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  for (const std::string& name : stale) DeleteFileW(Wide(Join(folder, name)).c_str());
}

Result<TargetFolder> SystemFileSystem::OpenTargetFolder(const std::string& path, bool create) {
  if (create) (void)CreateFolders(path);
  HANDLE handle = OpenFolderHandle(path);
  if (handle == INVALID_HANDLE_VALUE)
    return OsError("Cannot open the folder", path, GetLastError());
  return TargetFolder(handle, path);
}

TargetFolder::TargetFolder(TargetFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, File::kNoFile)), path_(std::move(other.path_)) {}

TargetFolder& TargetFolder::operator=(TargetFolder&& other) noexcept {
  if (this != &other) {
    if (handle_ != File::kNoFile) CloseHandle(h(handle_));
    handle_ = std::exchange(other.handle_, File::kNoFile);
    path_ = std::move(other.path_);
  }
  return *this;
}

TargetFolder::~TargetFolder() {
  if (handle_ != File::kNoFile) CloseHandle(h(handle_));
}

Result<TargetEntry> SystemFileSystem::Inspect(const TargetFolder& folder,
                                              const std::string& relative) {
  const std::vector<std::string> levels = TargetLevels(relative);
  const Walk walk = WalkLevels(folder.path_, levels, levels.size() - 1, false);
  if (walk.missing) return TargetEntry{};
  if (walk.link) return TargetEntry{TargetEntry::kLink};
  if (walk.error != 0) return WalkError(walk);
  const std::string target = Join(folder.path_, relative);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Wide(target).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return TargetEntry{};
    return OsError("Cannot read the state of", target, error);
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return TargetEntry{TargetEntry::kLink};
  if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return TargetEntry{TargetEntry::kOther};
  return TargetEntry{TargetEntry::kFile, win32::DosFromFileTime(data.ftLastWriteTime)};
}

Result<bool> SystemFileSystem::MakeFolders(TargetFolder& target, const std::string& relative) {
  const std::vector<std::string> levels = TargetLevels(relative);
  const Walk walk = WalkLevels(target.path_, levels, levels.size() - 1, true);
  if (walk.link) return false;
  if (walk.error != 0) return WalkError(walk);
  return true;
}

Result<TargetFile> SystemFileSystem::NewFile(TargetFolder& into, const std::string& relative) {
  const std::vector<std::string> levels = TargetLevels(relative);
  const Walk walk = WalkLevels(into.path_, levels, levels.size() - 1, false);
  if (walk.link || walk.error != 0) return WalkError(walk);
  if (walk.missing) return OsError("Cannot open the folder", walk.where, ERROR_PATH_NOT_FOUND);
  const std::string target = Join(into.path_, relative);
  const DWORD attributes = GetFileAttributesW(Wide(target).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return MakeError("A symbolic link stands at " + target);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return MakeError("Not a regular file, not replaced: " + target);
  const std::string folder = target.substr(0, target.find_last_of('\\'));
  HANDLE folder_handle = OpenFolderHandle(folder);
  if (folder_handle == INVALID_HANDLE_VALUE)
    return OsError("Cannot open the folder", folder, GetLastError());
  for (int attempt = 0;; ++attempt) {
    std::string temp = folder + "\\" + PartialFileName();
    HANDLE handle = CreateFileW(Wide(temp).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      return TargetFile(folder_handle, std::move(temp), target, File(handle, target));
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS || attempt == 100) {
      CloseHandle(folder_handle);
      return OsError("Cannot create a file beside", target, error);
    }
  }
}

TargetFile::TargetFile(TargetFile&& other) noexcept
    : folder_(std::exchange(other.folder_, File::kNoFile)),
      temp_name_(std::move(other.temp_name_)),
      name_(std::move(other.name_)),
      file_(std::move(other.file_)) {}

TargetFile& TargetFile::operator=(TargetFile&& other) noexcept {
  if (this != &other) {
    Discard();
    folder_ = std::exchange(other.folder_, File::kNoFile);
    temp_name_ = std::move(other.temp_name_);
    name_ = std::move(other.name_);
    file_ = std::move(other.file_);
  }
  return *this;
}

TargetFile::~TargetFile() { Discard(); }

void TargetFile::Discard() {
  if (folder_ == File::kNoFile) return;
  // Part of the commit or the drop, not an operation of its own.
  (void)FileSystem::System().Close(file_);
  DeleteFileW(Wide(temp_name_).c_str());
  CloseHandle(h(std::exchange(folder_, File::kNoFile)));
}

// A replaced file's security and attributes stay with the name (MoveFileEx keeps the new file's),
// so the new file takes the old one's attributes; a new file inherits its folder's security.
Result<void> SystemFileSystem::Commit(TargetFile& file) {
  if (file.folder_ == File::kNoFile)
    return MakeError("The file " + file.file_.path() + " is no longer open");
  const std::wstring name = Wide(file.name_);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    file.Discard();
    return MakeError("A symbolic link stands at " + file.name_);
  }
  if (auto renamed = file.Rename(); !renamed) return renamed;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    SetFileAttributesW(name.c_str(), attributes | FILE_ATTRIBUTE_ARCHIVE);
  return {};
}

Result<void> SystemFileSystem::CommitAsIs(TargetFile& file) {
  if (file.folder_ == File::kNoFile)
    return MakeError("The file " + file.file_.path() + " is no longer open");
  return file.Rename();
}

Result<void> TargetFile::Rename() {
  const std::string target = file_.path();
  if (auto closed = FileSystem::System().Close(file_); !closed) {
    Discard();
    return closed;
  }
  // A read-only target refuses to be replaced, as on Windows generally.
  if (!MoveFileExW(Wide(temp_name_).c_str(), Wide(name_).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    Discard();
    return OsError("Cannot replace", target, error);
  }
  CloseHandle(h(std::exchange(folder_, File::kNoFile)));
  return {};
}

}  // namespace nv
