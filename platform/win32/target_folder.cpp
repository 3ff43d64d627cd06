// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/target_folder.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/os_error.h"
#include "platform/system_file_system.h"
#include "platform/target_walk.h"
#include "platform/win32/file_time.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

// ntdll's own, which winternl.h does not declare.
extern "C" {
NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc_routine,
                                    PVOID apc_context, PIO_STATUS_BLOCK io, PVOID buffer,
                                    ULONG length, FILE_INFORMATION_CLASS information_class,
                                    BOOLEAN single_entry, PUNICODE_STRING file_name,
                                    BOOLEAN restart_scan);
NTSTATUS NTAPI RtlDosPathNameToNtPathName_U_WithStatus(PCWSTR dos_name, PUNICODE_STRING nt_name,
                                                       PWSTR* file_part, PVOID relative_name);
}

namespace nv {

namespace {

using win32::Handle;
using win32::Wide;

// Codes of ntstatus.h, which clashes with windows.h.
constexpr NTSTATUS kObjectNameInvalid = static_cast<NTSTATUS>(0xC0000033);
constexpr NTSTATUS kObjectNameCollision = static_cast<NTSTATUS>(0xC0000035);

HANDLE h(NativeFile native) { return static_cast<HANDLE>(native); }

// The folder itself, held open so it cannot be renamed or removed while files are written below
// it. Its path is trusted, links included: the folder held is the one it leads to, and everything
// below is opened from there.
HANDLE OpenFolderHandle(const std::string& path) {
  return CreateFileW(Wide(path).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::string Join(const std::string& folder, const std::string& relative) {
  std::string joined = folder;
  if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') joined += '\\';
  for (const char c : relative) joined += c == '/' ? '\\' : c;
  return joined;
}

// The Win32 error for `status`, as CreateFileW reports it.
DWORD ErrorOf(NTSTATUS status) {
  if (status == kObjectNameCollision) return ERROR_FILE_EXISTS;
  return RtlNtStatusToDosError(status);
}

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The folders walked through are held like the target folder itself: they cannot be renamed or
// removed while the program works below them.
constexpr ACCESS_MASK kFolderAccess = FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
constexpr ULONG kFolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ULONG kAnySharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `name` in `folder` (an empty name: the folder once more). A reparse point at `name` is
// opened itself, never followed.
NTSTATUS OpenBelow(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG sharing,
                   ULONG disposition, ULONG options, Handle& opened) {
  if (name.size() > 0x7fff) return kObjectNameInvalid;
  UNICODE_STRING text{};
  text.Buffer = const_cast<PWSTR>(name.c_str());
  text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES object{};
  object.Length = sizeof object;
  object.RootDirectory = folder;
  object.ObjectName = &text;
  object.Attributes = OBJ_CASE_INSENSITIVE;  // as Win32 paths name files
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const NTSTATUS status = NtCreateFile(
      &handle, access | SYNCHRONIZE, &object, &io, nullptr, FILE_ATTRIBUTE_NORMAL, sharing,
      disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (NT_SUCCESS(status)) opened.reset(handle);
  return status;
}

// Whether `folder` lists `name` as a reparse point. Wine opens through a Unix symbolic link
// whatever the options say and gives the attributes of what it leads to; only its listings show
// the link.
bool ListedAsLink(HANDLE folder, const std::wstring& name) {
  // Characters that make a pattern of the name are in no name the system keeps.
  if (name.empty() || name.find_first_of(L"*?<>\"") != std::wstring::npos) return false;
  Handle listing;
  if (!NT_SUCCESS(OpenBelow(folder, L"", FILE_LIST_DIRECTORY, kAnySharing, FILE_OPEN,
                            FILE_DIRECTORY_FILE, listing)))
    return false;
  std::vector<std::uint64_t> buffer((sizeof(FILE_DIRECTORY_INFORMATION) + 1024) / 8);
  UNICODE_STRING mask{};
  mask.Buffer = const_cast<PWSTR>(name.c_str());
  mask.Length = mask.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = NtQueryDirectoryFile(listing.get(), nullptr, nullptr, nullptr, &io,
                                               buffer.data(), static_cast<ULONG>(buffer.size() * 8),
                                               FileDirectoryInformation, TRUE, &mask, TRUE);
  return NT_SUCCESS(status) &&
         (reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(buffer.data())->FileAttributes &
          FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

NTSTATUS QueryBasic(HANDLE object, FILE_BASIC_INFORMATION& basic) {
  IO_STATUS_BLOCK io{};
  return NtQueryInformationFile(object, &io, &basic, sizeof basic, FileBasicInformation);
}

// What stands at `name` in `folder`, the object itself, without following a link.
struct Entry {
  DWORD error = 0;  // ERROR_FILE_NOT_FOUND: nothing
  ULONG attributes = 0;
  FILETIME written{};
};

Entry EntryBelow(HANDLE folder, const std::wstring& name) {
  Entry entry;
  Handle object;
  FILE_BASIC_INFORMATION basic{};
  NTSTATUS status =
      OpenBelow(folder, name, FILE_READ_ATTRIBUTES, kAnySharing, FILE_OPEN, 0, object);
  if (NT_SUCCESS(status)) status = QueryBasic(object.get(), basic);
  if (!NT_SUCCESS(status)) {
    entry.error = ErrorOf(status);
    return entry;
  }
  entry.attributes = basic.FileAttributes;
  if (ListedAsLink(folder, name)) entry.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  entry.written.dwLowDateTime = basic.LastWriteTime.LowPart;
  entry.written.dwHighDateTime = static_cast<DWORD>(basic.LastWriteTime.HighPart);
  return entry;
}

// Removes the file `name` from `folder`; a link or a folder that stands there now stays.
void RemoveBelow(HANDLE folder, const std::wstring& name) {
  Handle file;
  FILE_BASIC_INFORMATION basic{};
  if (!NT_SUCCESS(OpenBelow(folder, name, DELETE | FILE_READ_ATTRIBUTES, kAnySharing, FILE_OPEN,
                            FILE_NON_DIRECTORY_FILE, file)) ||
      !NT_SUCCESS(QueryBasic(file.get(), basic)) ||
      (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || ListedAsLink(folder, name))
    return;
  FILE_DISPOSITION_INFORMATION disposition{TRUE};
  IO_STATUS_BLOCK io{};
  (void)NtSetInformationFile(file.get(), &io, &disposition, sizeof disposition,
                             FileDispositionInformation);
}

// Renames `from` in `folder` to `to` in the same folder, replacing what is there: both names are
// taken below the folder held open, never through its path.
NTSTATUS RenameBelow(HANDLE folder, const std::wstring& from, const std::wstring& to) {
  Handle file;
  if (const NTSTATUS status =
          OpenBelow(folder, from, DELETE, kAnySharing, FILE_OPEN, FILE_NON_DIRECTORY_FILE, file);
      !NT_SUCCESS(status))
    return status;
  const std::size_t bytes = to.size() * sizeof(wchar_t);
  // Never less than the structure: a name of one letter leaves part of it unused.
  const std::size_t size = std::max(sizeof(FILE_RENAME_INFORMATION),
                                    offsetof(FILE_RENAME_INFORMATION, FileName) + bytes);
  std::vector<std::uint64_t> buffer(size / 8 + 1);
  auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = folder;
  rename->FileNameLength = static_cast<ULONG>(bytes);
  std::memcpy(rename->FileName, to.data(), bytes);
  IO_STATUS_BLOCK io{};
  return NtSetInformationFile(file.get(), &io, rename, static_cast<ULONG>(size),
                              FileRenameInformation);
}

// The system's own name for the Win32 path `path`.
std::optional<std::wstring> NtPath(const std::string& path) {
  UNICODE_STRING name{};
  if (!NT_SUCCESS(
          RtlDosPathNameToNtPathName_U_WithStatus(Wide(path).c_str(), &name, nullptr, nullptr)))
    return std::nullopt;
  std::wstring text(name.Buffer, name.Length / sizeof(wchar_t));
  RtlFreeUnicodeString(&name);
  return text;
}

// The names that the first `count` of `levels` have below the folder `root` when they end a Win32
// path there: the system drops trailing dots and spaces, and takes some last names (NUL, COM1...)
// for devices. None when that path does not end `count` levels below the folder.
std::optional<std::vector<std::wstring>> SystemNames(const std::string& root,
                                                     const std::vector<std::string>& levels,
                                                     std::size_t count) {
  std::vector<std::wstring> names;
  if (count == 0) return names;
  std::string joined = root;
  for (std::size_t i = 0; i < count; ++i) joined = Join(joined, levels[i]);
  std::optional<std::wstring> folder = NtPath(root);
  const std::optional<std::wstring> full = NtPath(joined);
  if (!folder || !full) return std::nullopt;
  while (!folder->empty() && folder->back() == L'\\') folder->pop_back();
  if (full->size() <= folder->size() + 1 || full->compare(0, folder->size(), *folder) != 0 ||
      (*full)[folder->size()] != L'\\')
    return std::nullopt;
  for (std::size_t from = folder->size() + 1;;) {
    const std::size_t end = full->find(L'\\', from);
    names.push_back(full->substr(from, end == std::wstring::npos ? end : end - from));
    if (names.back().empty()) return std::nullopt;
    if (end == std::wstring::npos) break;
    from = end + 1;
  }
  if (names.size() != count) return std::nullopt;
  return names;
}

// The names of all `levels` below `root`, read as a Win32 path reads them. When the system takes
// the whole path for no file below the folder (a device), the last name is empty.
std::optional<std::vector<std::wstring>> LevelNames(const std::string& root,
                                                    const std::vector<std::string>& levels) {
  if (auto all = SystemNames(root, levels, levels.size())) return all;
  auto folders = SystemNames(root, levels, levels.size() - 1);
  if (folders) folders->emplace_back();
  return folders;
}

// The outcome of walking down from a folder, with the last folder reached (held).
struct Walk : WalkEnd {
  Handle folder;
};

// Opens the folders `names[0..count)` below `root` one by one, each relative to the one above and
// none through a reparse point. Missing ones are made when `create` is set. `levels` name them in
// messages.
Walk OpenLevels(HANDLE root, const std::string& root_path, const std::vector<std::string>& levels,
                const std::vector<std::wstring>& names, std::size_t count, bool create) {
  Walk walk;
  walk.where = root_path;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), root, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    walk.error = GetLastError();
    return walk;
  }
  walk.folder.reset(copy);
  for (std::size_t i = 0; i < count; ++i) {
    walk.where = Join(walk.where, levels[i]);
    const HANDLE above = walk.folder.get();
    Handle next;
    NTSTATUS status = OpenBelow(above, names[i], kFolderAccess, kFolderSharing,
                                create ? FILE_OPEN_IF : FILE_OPEN, FILE_DIRECTORY_FILE, next);
    FILE_BASIC_INFORMATION basic{};
    if (NT_SUCCESS(status)) status = QueryBasic(next.get(), basic);
    if ((NT_SUCCESS(status) && (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) ||
        ListedAsLink(above, names[i])) {
      walk.link = true;
    } else if (!NT_SUCCESS(status)) {
      const DWORD error = ErrorOf(status);
      if (IsMissing(error) && !create) {
        walk.missing = true;
      } else {
        walk.error = error;
      }
    }
    if (walk.link || walk.missing || walk.error != 0) {
      walk.folder.reset();
      return walk;
    }
    walk.folder = std::move(next);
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
  const auto names = LevelNames(target.path_, levels);
  if (!names || (!names->empty() && names->back().empty())) return;
  const Walk walk =
      OpenLevels(h(target.handle_), target.path_, levels, *names, levels.size(), false);
  Handle listing;
  if (!walk.folder.valid() ||
      !NT_SUCCESS(OpenBelow(walk.folder.get(), L"", FILE_LIST_DIRECTORY, kAnySharing, FILE_OPEN,
                            FILE_DIRECTORY_FILE, listing)))
    return;
  // Names made before partial files named their writer count as stale once nobody wrote them
  // for an hour (in the 100-nanosecond units of file times).
  constexpr std::uint64_t kUnnamedWriterAge = 3600ULL * 10'000'000ULL;
  FILETIME now_time{};
  GetSystemTimeAsFileTime(&now_time);
  const std::uint64_t now =
      (static_cast<std::uint64_t>(now_time.dwHighDateTime) << 32) | now_time.dwLowDateTime;
  std::wstring pattern = L".nvpart-*";
  UNICODE_STRING mask{};
  mask.Buffer = pattern.data();
  mask.Length = mask.MaximumLength = static_cast<USHORT>(pattern.size() * sizeof(wchar_t));
  std::vector<std::uint64_t> buffer(8192);
  std::vector<std::wstring> stale;
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    IO_STATUS_BLOCK io{};
    if (!NT_SUCCESS(NtQueryDirectoryFile(listing.get(), nullptr, nullptr, nullptr, &io,
                                         buffer.data(), static_cast<ULONG>(buffer.size() * 8),
                                         FileDirectoryInformation, FALSE, &mask, restart)) ||
        io.Information == 0)
      break;
    const auto* at = reinterpret_cast<const std::byte*>(buffer.data());
    for (;;) {
      const auto* found = reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(at);
      const std::wstring name(found->FileName, found->FileNameLength / sizeof(wchar_t));
      if ((found->FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
          0) {
        const std::optional<long> writer = PartialFileWriter(win32::Utf8(name));
        if (writer ? !ProcessIsRunning(*writer)
                   : now - static_cast<std::uint64_t>(found->LastWriteTime.QuadPart) >
                         kUnnamedWriterAge)
          stale.push_back(name);
      }
      if (found->NextEntryOffset == 0) break;
      at += found->NextEntryOffset;
    }
  }
  for (const std::wstring& name : stale) RemoveBelow(walk.folder.get(), name);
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
  const std::string target = Join(folder.path_, relative);
  const auto names = LevelNames(folder.path_, levels);
  if (!names) return OsError("Cannot read the state of", target, ERROR_INVALID_NAME);
  const Walk walk =
      OpenLevels(h(folder.handle_), folder.path_, levels, *names, levels.size() - 1, false);
  if (walk.missing) return TargetEntry{};
  if (walk.link) return TargetEntry{TargetEntry::kLink};
  if (walk.error != 0) return WalkError(walk);
  if (names->back().empty()) return TargetEntry{TargetEntry::kOther};
  const Entry entry = EntryBelow(walk.folder.get(), names->back());
  if (entry.error != 0) {
    if (IsMissing(entry.error)) return TargetEntry{};
    return OsError("Cannot read the state of", target, entry.error);
  }
  if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return TargetEntry{TargetEntry::kLink};
  if ((entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return TargetEntry{TargetEntry::kOther};
  return TargetEntry{TargetEntry::kFile, win32::DosFromFileTime(entry.written)};
}

Result<bool> SystemFileSystem::MakeFolders(TargetFolder& target, const std::string& relative) {
  const std::vector<std::string> levels = TargetLevels(relative);
  const auto names = LevelNames(target.path_, levels);
  if (!names)
    return OsError("Cannot open the folder", Join(target.path_, relative), ERROR_INVALID_NAME);
  const Walk walk =
      OpenLevels(h(target.handle_), target.path_, levels, *names, levels.size() - 1, true);
  if (walk.link) return false;
  if (walk.error != 0) return WalkError(walk);
  return true;
}

Result<void> SystemFileSystem::RemoveEmptyFolder(TargetFolder& target,
                                                 const std::string& relative) {
  const std::vector<std::string> levels = TargetLevels(relative);
  const std::string path = Join(target.path_, relative);
  const auto names = LevelNames(target.path_, levels);
  if (!names || names->back().empty())
    return OsError("Cannot remove the folder", path, ERROR_INVALID_NAME);
  const Walk walk =
      OpenLevels(h(target.handle_), target.path_, levels, *names, levels.size() - 1, false);
  if (walk.missing || walk.link) return {};
  if (walk.error != 0) return WalkError(walk);
  // The folder itself is opened: a reparse point standing there is left alone, never followed.
  Handle folder;
  FILE_BASIC_INFORMATION basic{};
  NTSTATUS status = OpenBelow(walk.folder.get(), names->back(), DELETE | FILE_READ_ATTRIBUTES,
                              kAnySharing, FILE_OPEN, FILE_DIRECTORY_FILE, folder);
  if (NT_SUCCESS(status)) status = QueryBasic(folder.get(), basic);
  if (!NT_SUCCESS(status)) {
    const DWORD error = ErrorOf(status);
    if (IsMissing(error) || error == ERROR_DIRECTORY) return {};
    return OsError("Cannot remove the folder", path, error);
  }
  if ((basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      ListedAsLink(walk.folder.get(), names->back()))
    return {};
  FILE_DISPOSITION_INFORMATION disposition{TRUE};
  IO_STATUS_BLOCK io{};
  status = NtSetInformationFile(folder.get(), &io, &disposition, sizeof disposition,
                                FileDispositionInformation);
  if (!NT_SUCCESS(status)) return OsError("Cannot remove the folder", path, ErrorOf(status));
  return {};
}

Result<TargetFile> SystemFileSystem::NewFile(TargetFolder& into, const std::string& relative) {
  const std::vector<std::string> levels = TargetLevels(relative);
  const std::string target = Join(into.path_, relative);
  const auto names = LevelNames(into.path_, levels);
  if (!names) return OsError("Cannot open", target, ERROR_INVALID_NAME);
  Walk walk = OpenLevels(h(into.handle_), into.path_, levels, *names, levels.size() - 1, false);
  if (walk.link || walk.error != 0) return WalkError(walk);
  if (walk.missing) return OsError("Cannot open the folder", walk.where, ERROR_PATH_NOT_FOUND);
  const std::wstring& name = names->back();
  // A name that the system takes for a device (NUL, COM1...) is no file to replace.
  if (name.empty()) return MakeError("Not a regular file, not replaced: " + target);
  const Entry entry = EntryBelow(walk.folder.get(), name);
  if (entry.error == 0 && (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return MakeError("A symbolic link stands at " + target);
  if (entry.error == 0 &&
      (entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return MakeError("Not a regular file, not replaced: " + target);
  for (int attempt = 0;; ++attempt) {
    std::string temp = PartialFileName();
    Handle file;
    const NTSTATUS status =
        OpenBelow(walk.folder.get(), Wide(temp), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, 0,
                  FILE_CREATE, FILE_NON_DIRECTORY_FILE, file);
    if (NT_SUCCESS(status)) {
      return TargetFile(walk.folder.release(), std::move(temp), win32::Utf8(name),
                        File(file.release(), target), entry.error != ERROR_FILE_NOT_FOUND);
    }
    if (status != kObjectNameCollision || attempt == 100)
      return OsError("Cannot create a file beside", target, ErrorOf(status));
  }
}

TargetFile::TargetFile(TargetFile&& other) noexcept
    : folder_(std::exchange(other.folder_, File::kNoFile)),
      temp_name_(std::move(other.temp_name_)),
      name_(std::move(other.name_)),
      file_(std::move(other.file_)),
      replaces_(other.replaces_) {}

TargetFile& TargetFile::operator=(TargetFile&& other) noexcept {
  if (this != &other) {
    Discard();
    folder_ = std::exchange(other.folder_, File::kNoFile);
    temp_name_ = std::move(other.temp_name_);
    name_ = std::move(other.name_);
    file_ = std::move(other.file_);
    replaces_ = other.replaces_;
  }
  return *this;
}

TargetFile::~TargetFile() { Discard(); }

void TargetFile::Discard() {
  if (folder_ == File::kNoFile) return;
  // Part of the commit or the drop, not an operation of its own.
  (void)FileSystem::System().Close(file_);
  RemoveBelow(h(folder_), Wide(temp_name_));
  CloseHandle(h(std::exchange(folder_, File::kNoFile)));
}

// A rename puts the new file in place with its own attributes, so it takes those of the file it
// replaces once renamed; a new file inherits its folder's security.
Result<void> SystemFileSystem::Commit(TargetFile& file) {
  if (file.folder_ == File::kNoFile)
    return MakeError("The file " + file.file_.path() + " is no longer open");
  const std::string target = file.file_.path();
  const std::wstring name = Wide(file.name_);
  const Entry entry = EntryBelow(h(file.folder_), name);
  if (entry.error == 0 && (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    file.Discard();
    return MakeError("A symbolic link stands at " + target);
  }
  // Kept past the rename, which lets the folder go.
  HANDLE folder = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), h(file.folder_), GetCurrentProcess(), &folder, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    folder = nullptr;
  const Handle held(folder);
  if (auto renamed = file.Rename(); !renamed) return renamed;
  Handle renamed;
  if (held.valid() && entry.error == 0 && (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
      NT_SUCCESS(OpenBelow(held.get(), name, FILE_WRITE_ATTRIBUTES, kAnySharing, FILE_OPEN,
                           FILE_NON_DIRECTORY_FILE, renamed))) {
    constexpr ULONG kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFORMATION basic{};  // times of zero stay as they are
    basic.FileAttributes = (entry.attributes & kSettable) | FILE_ATTRIBUTE_ARCHIVE;
    IO_STATUS_BLOCK io{};
    (void)NtSetInformationFile(renamed.get(), &io, &basic, sizeof basic, FileBasicInformation);
  }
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
  if (const NTSTATUS status = RenameBelow(h(folder_), Wide(temp_name_), Wide(name_));
      !NT_SUCCESS(status)) {
    Discard();
    return OsError("Cannot replace", target, ErrorOf(status));
  }
  CloseHandle(h(std::exchange(folder_, File::kNoFile)));
  return {};
}

}  // namespace nv
