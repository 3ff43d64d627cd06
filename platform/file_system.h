// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace nv {

// A packed MS-DOS date-time in local time: date in the high 16 bits (year-1980, month, day),
// time in the low 16 bits (hour, minute, seconds/2). Two-second resolution.
using DosDateTime = std::int32_t;
// 1980-01-01 00:00:00 and 2107-12-31 23:59:58: the first and the last that the form holds.
inline constexpr DosDateTime kFirstDosDateTime = 0x00210000;
inline constexpr auto kLastDosDateTime = static_cast<DosDateTime>(0xFF9FBF7DU);

// Converts a moment to the packed form in local time (seconds rounded down to even); moments
// before 1980 give 1980-01-01 00:00:00, moments after 2107 the last value of 2107.
DosDateTime DosDateTimeFromTime(std::time_t moment);
// The moment a packed local date-time names (fields outside their ranges are normalised).
std::time_t TimeFromDosDateTime(DosDateTime packed);

// What the operating system knows an open file by.
#ifdef _WIN32
using NativeFile = void*;
#else
using NativeFile = int;
#endif

// An open file, closed when the object goes. Not copyable; movable. Its operations go through
// the current FileSystem.
class File {
 public:
#ifdef _WIN32
  static inline const NativeFile kNoFile = reinterpret_cast<NativeFile>(-1);
#else
  static constexpr NativeFile kNoFile = -1;
#endif

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing regular file for reading. Anything else (a pipe, a device, a folder) is
  // refused without waiting for it: opening a pipe would wait for a writer that may never come.
  static Result<File> OpenRead(const std::string& path);
  // Opens an existing regular file for reading, following only the symbolic links that belong
  // to the current user or the administrator: a link that someone else owns could point at
  // anything this program may read, and an administrator reads everything.
  static Result<File> OpenReadOwnLinks(const std::string& path);
  // Creates a file for writing, replacing an existing one.
  static Result<File> Create(const std::string& path);
  // Opens an existing file for writing, positioned at its end.
  static Result<File> OpenAppend(const std::string& path);

  bool is_open() const { return handle_ != kNoFile; }
  const std::string& path() const { return path_; }
  // For the platform layer only.
  NativeFile native_handle() const { return handle_; }

  // Reads up to `size` bytes; 0 at the end of the file.
  Result<std::size_t> Read(void* buffer, std::size_t size);
  // Writes all `size` bytes.
  Result<void> Write(const void* buffer, std::size_t size);
  // Moves the position `offset` bytes forward from where it is.
  Result<void> Skip(std::int64_t offset);
  Result<std::int64_t> Position() const;
  Result<std::int64_t> Size() const;
  // Waits until the file's data is on the disk.
  Result<void> Sync();
  Result<void> Close();

 private:
  friend class SystemFileSystem;
  File(NativeFile handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  NativeFile handle_ = kNoFile;
  std::string path_;
};

// The bytes that the current user may still write on the file system that holds `file`.
Result<std::int64_t> FreeSpace(const File& file);

// The last-write time of a file as a packed date-time.
Result<DosDateTime> FileDosDateTime(const std::string& path);
Result<DosDateTime> FileDosDateTime(const File& file);
// Sets the last-write time of a file from a packed date-time (other times are left alone).
Result<void> SetFileDosDateTime(const std::string& path, DosDateTime packed);
Result<void> SetFileDosDateTime(const File& file, DosDateTime packed);

struct FileAttributes {
  bool read_only = false;
  bool hidden = false;
  bool system = false;
  // "Changed since the flag was last cleared" (see ClearArchiveFlag).
  bool archive = true;
};

// The attributes of a file or folder. On POSIX: hidden when the name begins with "."; system
// never; read-only when the owner may not write; archive while the extended attribute that
// ClearArchiveFlag leaves is missing or no longer matches the file's modification time and size
// (always set where the file system has no extended attributes).
Result<FileAttributes> ReadFileAttributes(const std::string& path);
// Clears the archive flag, leaving the file's other attributes as they are. No error where the
// file system cannot keep the flag.
Result<void> ClearArchiveFlag(const std::string& path);
Result<void> ClearArchiveFlag(const File& file);

// What a path names when only the links of the current user and the administrator are followed
// (see File::OpenReadOwnLinks).
enum class PathKind {
  kMissing,  // nothing there, or it cannot be reached
  kFile,     // a regular file
  kFolder,
  kOther,        // a device, a socket...
  kForeignLink,  // a symbolic link of another user stands on the way
};
PathKind InspectOwnLinks(const std::string& path);

// What stands at a path, links followed.
bool PathExists(const std::string& path);
bool IsFolder(const std::string& path);
bool IsFile(const std::string& path);
// A regular file that the current user may run.
bool IsProgramFile(const std::string& path);
// Makes the folder `path` and its missing parents.
Result<void> CreateFolders(const std::string& path);
Result<void> RemoveFile(const std::string& path);
// Gives the file `from` the name `to` in one step, replacing a file of that name.
// REQUIRES: both are in the same file system.
Result<void> RenameFile(const std::string& from, const std::string& to);
// `path` made absolute against the working folder, its "." and ".." levels resolved by name.
// An empty path, or one the system cannot make absolute, is an error, never "" or the root.
Result<std::string> AbsolutePath(const std::string& path);
bool IsAbsolutePath(const std::string& path);

// The folder for temporary files, without a trailing delimiter.
std::string TemporaryFolder();
// Creates a new empty file with a unique name beginning with `prefix` in the temporary folder
// and returns its path.
Result<std::string> CreateUniqueTempFile(std::string_view prefix);

// Whether `name` matches `pattern` with the wildcards "*" and "?" (letters compared exactly).
bool WildcardMatch(std::string_view pattern, std::string_view name);
bool HasWildcards(std::string_view text);

struct FolderEntry {
  std::string name;
  bool is_folder = false;  // a real folder, not a link to one
  bool is_file = false;    // a regular file, or a link to one
  bool hidden = false;
  bool system = false;
};

// The entries of a folder in the order the file system lists them, without "." and "..".
Result<std::vector<FolderEntry>> ListFolder(const std::string& folder);

class TargetFolder;
class TargetFile;
struct TargetEntry;

// Every operation on files and folders that the program makes, behind one interface, so that a
// test can put a file system with faults (a full disk, an unreadable file, a folder that goes)
// in place of the machine's own. File, TargetFolder, TargetFile and the functions above pass
// their calls to Current(); each operation keeps the contract of the function or method it is
// named after, with the same messages.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The machine's own file system.
  static FileSystem& System();
  // The one in use: System(), unless a ScopedFileSystem put another one in its place.
  static FileSystem& Current();

  // Opening files (File::OpenRead...).
  virtual Result<File> OpenRead(const std::string& path) = 0;
  virtual Result<File> OpenReadOwnLinks(const std::string& path) = 0;
  virtual Result<File> Create(const std::string& path) = 0;
  virtual Result<File> OpenAppend(const std::string& path) = 0;

  // An open file: File::Read..., then FreeSpace, FileDosDateTime, SetFileDosDateTime and
  // ClearArchiveFlag of a File.
  virtual Result<std::size_t> Read(File& file, void* buffer, std::size_t size) = 0;
  virtual Result<void> Write(File& file, const void* buffer, std::size_t size) = 0;
  virtual Result<void> Skip(File& file, std::int64_t offset) = 0;
  virtual Result<std::int64_t> Position(const File& file) = 0;
  virtual Result<std::int64_t> Size(const File& file) = 0;
  virtual Result<void> Sync(File& file) = 0;
  virtual Result<void> Close(File& file) = 0;
  virtual Result<std::int64_t> FreeSpace(const File& file) = 0;
  virtual Result<DosDateTime> OpenFileDate(const File& file) = 0;
  virtual Result<void> SetOpenFileDate(const File& file, DosDateTime packed) = 0;
  virtual Result<void> ClearOpenFileArchiveFlag(const File& file) = 0;

  // Paths: the functions above of their names, FileDate and SetFileDate being FileDosDateTime
  // and SetFileDosDateTime, ReadAttributes ReadFileAttributes.
  // What stands at `path`, links followed: never kForeignLink (PathExists, IsFolder, IsFile).
  virtual PathKind KindOf(const std::string& path) = 0;
  virtual PathKind InspectOwnLinks(const std::string& path) = 0;
  virtual bool IsProgramFile(const std::string& path) = 0;
  virtual Result<DosDateTime> FileDate(const std::string& path) = 0;
  virtual Result<void> SetFileDate(const std::string& path, DosDateTime packed) = 0;
  virtual Result<FileAttributes> ReadAttributes(const std::string& path) = 0;
  virtual Result<void> ClearArchiveFlag(const std::string& path) = 0;
  virtual Result<void> CreateFolders(const std::string& path) = 0;
  virtual Result<void> RemoveFile(const std::string& path) = 0;
  virtual Result<void> RenameFile(const std::string& from, const std::string& to) = 0;
  virtual Result<std::vector<FolderEntry>> ListFolder(const std::string& folder) = 0;
  virtual Result<std::string> CreateUniqueTempFile(std::string_view prefix) = 0;

  // Target folders and the files written below them (TargetFolder::Open...).
  virtual Result<TargetFolder> OpenTargetFolder(const std::string& path, bool create) = 0;
  virtual Result<TargetEntry> Inspect(const TargetFolder& folder, const std::string& relative) = 0;
  virtual Result<bool> MakeFolders(TargetFolder& folder, const std::string& relative) = 0;
  virtual Result<void> RemoveEmptyFolder(TargetFolder& folder, const std::string& relative) = 0;
  virtual void RemoveStalePartialFiles(TargetFolder& folder, const std::string& relative) = 0;
  virtual Result<TargetFile> NewFile(TargetFolder& folder, const std::string& relative) = 0;
  virtual Result<void> Commit(TargetFile& file) = 0;
  virtual Result<void> CommitAsIs(TargetFile& file) = 0;
};

// Puts `files` in the place of the current file system while the object lives, then the one it
// replaced again. For tests: made before the code under test runs and gone after it ended.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& files);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* replaced_;
};

}  // namespace nv
