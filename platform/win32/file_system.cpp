// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_system.h"

#include <windows.h>

#include <cstdlib>
#include <utility>

#include "platform/os_error.h"
#include "platform/system_file_system.h"
#include "platform/win32/file_time.h"
#include "platform/win32/handle.h"
#include "platform/win32/security.h"
#include "platform/win32/wide.h"

namespace nv {

namespace {

// Carries out file operations through Win32 calls, widening paths on the way in and turning failed
// calls into errors that name the path. Opening yields a File that owns its handle; reads, writes
// and seeks share that handle's file position, and the handle goes back through Close or the
// destructor. Dates travel as packed local DOS values and are converted to and from UTC file
// times. Existence and kind are read from the attributes of a path, which several operations check
// before they act.
constexpr ULONGLONG kTicksPerSecond = 10'000'000;
// 134774 days of 86400 seconds, at ten million ticks a second.
constexpr ULONGLONG kUnixEpochTicks = 116'444'736'000'000'000ULL;  // 1970 in file-time ticks

}  // namespace

namespace win32 {

// Converts to local time first, since the packed form holds local time: the date in the high 16
// bits, the time in the low 16. 5 March 2024, 14:30:21 gives 0x5865 and 0x73CA, so 0x586573CA;
// seconds are stored halved, and 21 reads back as 20.
DosDateTime DosFromFileTime(const FILETIME& utc) {
  SYSTEMTIME universal{};
  SYSTEMTIME local{};
  if (!FileTimeToSystemTime(&utc, &universal) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
    return kFirstDosDateTime;
  // The year has seven bits counted from 1980, so it reaches 2107; years outside are clamped
  // instead of spilling into other bits.
  if (local.wYear < 1980) return kFirstDosDateTime;
  if (local.wYear > 2107) return kLastDosDateTime;
  const std::uint32_t date = (static_cast<std::uint32_t>(local.wYear - 1980) << 9) |
                             (static_cast<std::uint32_t>(local.wMonth) << 5) | local.wDay;
  const std::uint32_t time = (static_cast<std::uint32_t>(local.wHour) << 11) |
                             (static_cast<std::uint32_t>(local.wMinute) << 5) |
                             static_cast<std::uint32_t>(local.wSecond / 2);
  return static_cast<DosDateTime>((date << 16) | time);
}

// Starts at 1 January of the packed year, adds the other fields as seconds and converts the local
// result to UTC. 31 February 2023 is 31 + 31 - 1 = 61 days after 1 January, which gives 3 March.
FILETIME FileTimeFromDos(DosDateTime packed) {
  const auto bits = static_cast<std::uint32_t>(packed);
  // Fields outside their ranges are normalised, as mktime does: through a count of seconds.
  SYSTEMTIME base{};
  base.wYear = static_cast<WORD>(((bits >> 25) & 0x7F) + 1980);
  base.wMonth = 1;
  base.wDay = 1;
  FILETIME base_time{};
  SystemTimeToFileTime(&base, &base_time);
  ULARGE_INTEGER ticks{};
  ticks.LowPart = base_time.dwLowDateTime;
  ticks.HighPart = base_time.dwHighDateTime;
  const auto month = static_cast<int>((bits >> 21) & 0x0F);
  static constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
  const int year = base.wYear;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Four bits can hold 0 to 15 while the table has thirteen entries; 13 stands for January of the
  // next year, and 14 and 15 are read as 13.
  const int clamped_month = month < 1 ? 1 : month > 13 ? 13 : month;
  // The leap day counts from March on. A day of 0 gives the last day of the month before.
  long long days = kDaysBefore[clamped_month - 1] + (leap && clamped_month > 2 ? 1 : 0) +
                   static_cast<long long>((bits >> 16) & 0x1F) - 1;
  // Month 0 was clamped to January above, so day 15 stood at 14; taking 31 away gives -17, which
  // is 15 December.
  if (month == 0) days -= 31;  // December of the year before
  const long long seconds = days * 86400 + static_cast<long long>((bits >> 11) & 0x1F) * 3600 +
                            static_cast<long long>((bits >> 5) & 0x3F) * 60 +
                            static_cast<long long>(bits & 0x1F) * 2;
  // A negative count wraps when made unsigned, and the wrapping addition then subtracts it
  // correctly, as for month 0.
  ticks.QuadPart += static_cast<ULONGLONG>(seconds) * kTicksPerSecond;
  FILETIME local_time{ticks.LowPart, ticks.HighPart};
  SYSTEMTIME local{};
  SYSTEMTIME universal{};
  FILETIME utc{};
  // When a conversion fails, the local reading is returned as if it were UTC.
  if (!FileTimeToSystemTime(&local_time, &local) ||
      !TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal) ||
      !SystemTimeToFileTime(&universal, &utc))
    return local_time;
  return utc;
}

}  // namespace win32

namespace {

using win32::Handle;
using win32::Wide;

// A moment before 1970 becomes tick 0, in 1601, which DosFromFileTime then turns into the first
// DOS date.
FILETIME FileTimeFromUnix(std::time_t moment) {
  ULARGE_INTEGER ticks{};
  ticks.QuadPart =
      moment < 0 ? 0 : kUnixEpochTicks + static_cast<ULONGLONG>(moment) * kTicksPerSecond;
  return FILETIME{ticks.LowPart, ticks.HighPart};
}

std::time_t UnixFromFileTime(const FILETIME& time) {
  ULARGE_INTEGER ticks{};
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  // The subtraction below is unsigned and would wrap for a time before 1970; such times read as 0.
  if (ticks.QuadPart < kUnixEpochTicks) return 0;
  return static_cast<std::time_t>((ticks.QuadPart - kUnixEpochTicks) / kTicksPerSecond);
}

HANDLE h(NativeFile native) { return static_cast<HANDLE>(native); }

// Shares reading, writing and deletion, so other programs can still use, rename or remove the file
// while it is open here. Failure is INVALID_HANDLE_VALUE, not null, and callers must read
// GetLastError before another call changes it.
HANDLE OpenHandle(const std::string& path, DWORD access, DWORD disposition) {
  return CreateFileW(Wide(path).c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

DWORD Attributes(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()); }

}  // namespace

DosDateTime DosDateTimeFromTime(std::time_t moment) {
  return win32::DosFromFileTime(FileTimeFromUnix(moment));
}

std::time_t TimeFromDosDateTime(DosDateTime packed) {
  return UnixFromFileTime(win32::FileTimeFromDos(packed));
}

File::~File() {
  // A failure to close is lost here; a writer that must know of it calls Close first.
  if (is_open()) CloseHandle(h(handle_));
}

// The source is left with kNoFile, so the handle has one owner and is closed once.
File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoFile)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  // Without this check, assigning a File to itself would close the handle it is about to keep.
  if (this != &other) {
    if (is_open()) CloseHandle(h(handle_));
    handle_ = std::exchange(other.handle_, kNoFile);
    path_ = std::move(other.path_);
  }
  return *this;
}

Result<File> SystemFileSystem::OpenRead(const std::string& path) {
  // CreateFileW refuses a folder as access denied when opened this way; checking first gives an
  // error that says what is wrong.
  if (KindOf(path) == PathKind::kFolder) return OsError("Cannot open", path, ERROR_DIRECTORY);
  HANDLE handle = OpenHandle(path, GENERIC_READ, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return OsError("Cannot open", path, GetLastError());
  // A path can also name a console, a pipe or a device such as NUL, which opens without error. The
  // type is known only from the handle, which must be closed by hand as no File owns it yet.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return MakeError("Cannot open " + path + ": not a regular file");
  }
  return File(handle, path);
}

Result<File> SystemFileSystem::OpenReadOwnLinks(const std::string& path) {
  switch (InspectOwnLinks(path)) {
    case PathKind::kForeignLink:
      return MakeError("Cannot open " + path +
                       ": a symbolic link of another user stands on the way");
    case PathKind::kFile:
      return OpenRead(path);
    case PathKind::kFolder:
      return OsError("Cannot open", path, ERROR_DIRECTORY);
    case PathKind::kMissing:
      return OsError("Cannot open", path, ERROR_FILE_NOT_FOUND);
    case PathKind::kOther:
      // Leaves the switch for the general error below.
      break;
  }
  return OsError("Cannot open", path, ERROR_INVALID_FUNCTION);
}

PathKind SystemFileSystem::InspectOwnLinks(const std::string& path) {
  // Every level that is a reparse point (a symbolic link or a junction) must belong to the user
  // or the administrators; the levels are checked from the root down.
  const auto made = AbsolutePath(path);
  // A path that cannot be made absolute, an empty one included, counts as missing.
  if (!made) return PathKind::kMissing;
  const std::string& absolute = *made;
  // For a network path the search starts after the two leading separators, so the first level
  // checked is "\\server\share". For "C:\a\b" the levels are "C:\a" and then the whole path.
  std::size_t at = absolute.find_first_of("\\/", absolute.starts_with("\\\\") ? 2 : 0);
  for (;;) {
    const std::size_t next = absolute.find_first_of("\\/", at == std::string::npos ? at : at + 1);
    const std::string level = absolute.substr(0, next);
    // The attributes are those of the level itself, not of what a link leads to, so the link flag
    // is visible here.
    const DWORD attributes = Attributes(level);
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        !win32::OwnedByUserOrAdministrators(level))
      return PathKind::kForeignLink;
    // This is the last level, also when just a trailing separator follows. Its own attributes
    // decide the kind.
    if (next == std::string::npos || next + 1 >= absolute.size()) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::kFolder;
      if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::kOther;
      return PathKind::kFile;
    }
    at = next;
  }
}

Result<File> SystemFileSystem::Create(const std::string& path) {
  // CREATE_ALWAYS empties a file that already exists.
  HANDLE handle = OpenHandle(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) return OsError("Cannot create", path, GetLastError());
  return File(handle, path);
}

Result<File> SystemFileSystem::OpenAppend(const std::string& path) {
  // The file must exist already; appending does not create it.
  HANDLE handle = OpenHandle(path, GENERIC_WRITE, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return OsError("Cannot open", path, GetLastError());
  // Owned by a File before the seek, so that the handle is closed if the seek fails.
  File file(handle, path);
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(handle, zero, nullptr, FILE_END))
    return OsError("Cannot seek in", path, GetLastError());
  return file;
}

// Makes one ReadFile call, so fewer bytes than asked may come back, and 0 means the end. Callers
// that need a full buffer must loop.
Result<std::size_t> SystemFileSystem::Read(File& file, void* buffer, std::size_t size) {
  DWORD got = 0;
  // ReadFile takes a 32-bit count; larger requests are cut to 1 GiB.
  const DWORD asked = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(h(file.handle_), buffer, asked, &got, nullptr)) {
    const DWORD error = GetLastError();
    // A pipe whose writer has closed it has simply ended.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return std::size_t{0};
    return OsError("Cannot read", file.path_, error);
  }
  return static_cast<std::size_t>(got);
}

// Loops until all bytes are written, in chunks of at most 1 GiB: 2.5 GiB goes out as 1, 1 and 0.5.
// After a failure, the part already written stays in the file.
Result<void> SystemFileSystem::Write(File& file, const void* buffer, std::size_t size) {
  const auto* bytes = static_cast<const char*>(buffer);
  while (size > 0) {
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD put = 0;
    if (!WriteFile(h(file.handle_), bytes, chunk, &put, nullptr))
      return OsError("Cannot write", file.path_, GetLastError());
    bytes += put;
    size -= put;
  }
  return {};
}

// Moves relative to the current position; a negative offset goes back. Moving past the end is no
// error and does not lengthen the file by itself.
Result<void> SystemFileSystem::Skip(File& file, std::int64_t offset) {
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  if (!SetFilePointerEx(h(file.handle_), distance, nullptr, FILE_CURRENT))
    return OsError("Cannot seek in", file.path_, GetLastError());
  return {};
}

Result<std::int64_t> SystemFileSystem::Position(const File& file) {
  LARGE_INTEGER zero{};
  LARGE_INTEGER at{};
  // A move by zero leaves the position alone and reports it.
  if (!SetFilePointerEx(h(file.handle_), zero, &at, FILE_CURRENT))
    return OsError("Cannot seek in", file.path_, GetLastError());
  return static_cast<std::int64_t>(at.QuadPart);
}

Result<std::int64_t> SystemFileSystem::Size(const File& file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h(file.handle_), &size))
    return OsError("Cannot read the size of", file.path_, GetLastError());
  return static_cast<std::int64_t>(size.QuadPart);
}

Result<void> SystemFileSystem::Sync(File& file) {
  if (!FlushFileBuffers(h(file.handle_)))
    return OsError("Cannot write", file.path_, GetLastError());
  return {};
}

Result<void> SystemFileSystem::Close(File& file) {
  if (!file.is_open()) return {};
  // The handle is given up before the result is known, so even after a failed close the destructor
  // does not close it again.
  if (!CloseHandle(h(std::exchange(file.handle_, File::kNoFile))))
    return OsError("Cannot close", file.path_, GetLastError());
  return {};
}

Result<DosDateTime> SystemFileSystem::FileDate(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data))
    return OsError("Cannot read the time of", path, GetLastError());
  return win32::DosFromFileTime(data.ftLastWriteTime);
}

Result<std::int64_t> SystemFileSystem::FreeSpace(const File& file) {
  const std::string& path = file.path();
  const std::size_t slash = path.find_last_of("\\/");
  // The separator is kept: "C:\a.txt" must give "C:\", because "C:" alone means the current folder
  // of that drive. A bare name is looked up in the current folder.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  ULARGE_INTEGER available{};
  // Asks for the bytes available to this user, which a quota can make fewer than the free bytes of
  // the disk.
  if (!GetDiskFreeSpaceExW(Wide(folder).c_str(), &available, nullptr, nullptr))
    return OsError("Cannot read the free space of", path, GetLastError());
  return static_cast<std::int64_t>(available.QuadPart);
}

Result<DosDateTime> SystemFileSystem::OpenFileDate(const File& file) {
  FILETIME written{};
  if (!GetFileTime(h(file.native_handle()), nullptr, nullptr, &written))
    return OsError("Cannot read the time of", file.path(), GetLastError());
  return win32::DosFromFileTime(written);
}

Result<void> SystemFileSystem::SetFileDate(const std::string& path, DosDateTime packed) {
  // Asks just for the right to change attributes; the backup flag is what lets CreateFileW open a
  // folder, so folders can be dated too.
  Handle handle(CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  const FILETIME written = win32::FileTimeFromDos(packed);
  if (!handle.valid() || !SetFileTime(handle.get(), nullptr, nullptr, &written))
    return OsError("Cannot set the time of", path, GetLastError());
  return {};
}

// The handle needs the right to write attributes, which files from Create and OpenAppend have and
// those from OpenRead lack. The null arguments leave the creation and access times alone.
Result<void> SystemFileSystem::SetOpenFileDate(const File& file, DosDateTime packed) {
  const FILETIME written = win32::FileTimeFromDos(packed);
  if (!SetFileTime(h(file.native_handle()), nullptr, nullptr, &written))
    return OsError("Cannot set the time of", file.path(), GetLastError());
  return {};
}

Result<FileAttributes> SystemFileSystem::ReadAttributes(const std::string& path) {
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return OsError("Cannot read the attributes of", path, GetLastError());
  FileAttributes result;
  result.read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  result.hidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  result.system = (attributes & FILE_ATTRIBUTE_SYSTEM) != 0;
  result.archive = (attributes & FILE_ATTRIBUTE_ARCHIVE) != 0;
  return result;
}

Result<void> SystemFileSystem::ClearArchiveFlag(const std::string& path) {
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return OsError("Cannot read the attributes of", path, GetLastError());
  // Nothing is written when the flag is already clear.
  if ((attributes & FILE_ATTRIBUTE_ARCHIVE) == 0) return {};
  DWORD kept = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE);
  // A file that had just the archive flag, 0x20, would be left with 0; FILE_ATTRIBUTE_NORMAL is
  // the value that stands for no attributes.
  if (kept == 0) kept = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileAttributesW(wide.c_str(), kept))
    return OsError("Cannot clear the archive flag of", path, GetLastError());
  return {};
}

Result<void> SystemFileSystem::ClearOpenFileArchiveFlag(const File& file) {
  // Goes by path, not by handle, so the file must still stand under the name it was opened with.
  return ClearArchiveFlag(file.path());
}

PathKind SystemFileSystem::KindOf(const std::string& path) {
  const DWORD attributes = Attributes(path);
  // Any failure to read the attributes counts as missing, a refused access included.
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::kFolder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::kOther;
  return PathKind::kFile;
}

bool SystemFileSystem::IsProgramFile(const std::string& path) {
  DWORD kind = 0;
  // GetBinaryTypeW succeeds just for executables, so its success is the answer and the kind it
  // reports is dropped.
  return KindOf(path) == PathKind::kFile && GetBinaryTypeW(Wide(path).c_str(), &kind);
}

// Calls itself for the parent first, so folders are made from the top down: "C:\a\b" makes "C:\a"
// and then itself. The recursion ends at the first folder that exists. Folders already made stay
// when a later one fails.
Result<void> SystemFileSystem::CreateFolders(const std::string& path) {
  if (path.empty() || KindOf(path) == PathKind::kFolder) return {};
  const std::size_t separator = path.find_last_of("\\/");
  if (separator != std::string::npos && separator > 0) {
    const std::string parent = path.substr(0, separator);
    // "C:" is a drive, not a folder to make.
    if (!(parent.size() == 2 && parent[1] == ':')) {
      if (auto made = CreateFolders(parent); !made) return made;
    }
  }
  if (!CreateDirectoryW(Wide(path).c_str(), nullptr)) {
    // Saved at once, since KindOf makes another system call that can replace it. A folder that
    // stands here now, perhaps made by another process in the meantime, counts as success.
    const DWORD error = GetLastError();
    if (KindOf(path) != PathKind::kFolder) return OsError("Cannot create the folder", path, error);
  }
  return {};
}

Result<void> SystemFileSystem::RemoveFile(const std::string& path) {
  if (!DeleteFileW(Wide(path).c_str())) return OsError("Cannot remove", path, GetLastError());
  return {};
}

Result<void> SystemFileSystem::RenameFile(const std::string& from, const std::string& to) {
  // Replaces an existing target and returns once the move has reached the disk. Copying is not
  // allowed for, so a move to another volume fails.
  if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return OsError("Cannot rename", from, GetLastError());
  return {};
}

// Works on the text of the path and the current folder; the result need not exist.
Result<std::string> AbsolutePath(const std::string& path) {
  if (path.empty()) return MakeError("An empty path names no file or folder");
  const std::wstring wide = Wide(path);
  // Without a buffer the call returns the size including the ending null, while the second returns
  // the length without it: "C:\a" gives 5, then 4. A second result that is not smaller means the
  // path did not fit.
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return OsError("Cannot make absolute", path, GetLastError());
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return OsError("Cannot make absolute", path, GetLastError());
  full.resize(length);
  return win32::Utf8(full);
}

// "C:a" and "\a" do not count, since they depend on the current folder or drive.
bool IsAbsolutePath(const std::string& path) {
  // A drive with its root ("C:\") or a network path ("\\server\share").
  return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
         path.starts_with("\\\\") || path.starts_with("//");
}

// Returns the folder without a trailing separator, except for a drive root: "C:\Temp\" becomes
// "C:\Temp", while "C:\" stays, as it would otherwise no longer mean the root.
std::string TemporaryFolder() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  // A length beyond the buffer is the size that would be needed, not a path, so the drive root is
  // used instead.
  std::string folder = length > 0 && length <= MAX_PATH + 1 ? win32::Utf8(buffer) : "C:\\";
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

// Passing 0 as the number makes the system pick a free name and create the empty file, which
// reserves the name. The file remains until the caller removes it.
Result<std::string> SystemFileSystem::CreateUniqueTempFile(std::string_view prefix) {
  const std::string folder = TemporaryFolder();
  wchar_t name[MAX_PATH] = {};
  // GetTempFileNameW takes the first three characters of the prefix.
  if (GetTempFileNameW(Wide(folder).c_str(), Wide(prefix.substr(0, 3)).c_str(), 0, name) == 0)
    return OsError("Cannot create a temporary file in", folder, GetLastError());
  return win32::Utf8(name);
}

// Walks both texts once and goes back to the latest star on a mismatch, without recursion. The
// comparison is by bytes, so "?" matches one byte, not a whole multi-byte UTF-8 letter.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // "*" and "?" as on POSIX (fnmatch without flags), letters compared exactly.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for nothing; its place and the current name position are kept for a
      // retry.
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      // Lets the star take one more byte and tries again. For "a*bc" and "abbc" the "c" fails on
      // the second "b", the star takes the first "b", and the rest matches. Earlier stars need no
      // retry, as the latest can absorb whatever they could.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up, so what remains of the pattern may be stars alone.
  return p == pattern.size();
}

Result<std::vector<FolderEntry>> SystemFileSystem::ListFolder(const std::string& folder) {
  const std::string prefix =
      folder.ends_with('\\') || folder.ends_with('/') ? folder : folder + "\\";
  WIN32_FIND_DATAW data{};
  HANDLE search = FindFirstFileW(Wide(prefix + "*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // An empty drive root has no "." entry, so the search finds nothing there; that is an empty
    // list, not an error.
    if (error == ERROR_FILE_NOT_FOUND && KindOf(folder) == PathKind::kFolder)
      return std::vector<FolderEntry>{};
    return OsError("Cannot list", folder, error);
  }
  std::vector<FolderEntry> entries;
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    FolderEntry entry;
    entry.name = win32::Utf8(name);
    const DWORD attributes = data.dwFileAttributes;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A link to a folder is reported as neither folder nor file, so a caller that descends by
    // is_folder does not follow it. A link to a file still counts as a file.
    entry.is_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link;
    entry.is_file = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    entry.hidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    entry.system = (attributes & FILE_ATTRIBUTE_SYSTEM) != 0;
    entries.push_back(std::move(entry));
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return entries;
}

}  // namespace nv
