// SPDX-License-Identifier: GPL-3.0-or-later
// File and the file functions pass every call to the current file system.
#include "platform/file_system.h"

#include <atomic>

namespace nv {
namespace {

// Null while the system's own is in use. Atomic, as worker threads may read files too.
std::atomic<FileSystem*> current_files{nullptr};

// Looked up anew at each call, so a replacement also takes over the operations on files that are
// already open; a File does not remember which file system opened it.
FileSystem& Files() { return FileSystem::Current(); }

}  // namespace

FileSystem& FileSystem::Current() {
  // Loaded once, so the null test and the dereference see the same pointer even when another
  // thread swaps it in between.
  FileSystem* files = current_files.load();
  return files != nullptr ? *files : System();
}

// The exchange installs the new pointer and fetches the old one in one step; the old one is null
// when the system's own was in use. Only the address is kept, so `files` must outlive this object.
ScopedFileSystem::ScopedFileSystem(FileSystem& files) : replaced_(current_files.exchange(&files)) {}

// Restores without checking what is current, so nested objects must go in reverse order. If the
// outer one went first, the inner one would later put the outer one's file system back.
ScopedFileSystem::~ScopedFileSystem() { current_files.store(replaced_); }

Result<File> File::OpenRead(const std::string& path) { return Files().OpenRead(path); }
Result<File> File::OpenReadOwnLinks(const std::string& path) {
  return Files().OpenReadOwnLinks(path);
}
Result<File> File::Create(const std::string& path) { return Files().Create(path); }
Result<File> File::OpenAppend(const std::string& path) { return Files().OpenAppend(path); }

Result<std::size_t> File::Read(void* buffer, std::size_t size) {
  return Files().Read(*this, buffer, size);
}
Result<void> File::Write(const void* buffer, std::size_t size) {
  return Files().Write(*this, buffer, size);
}
Result<void> File::Skip(std::int64_t offset) { return Files().Skip(*this, offset); }
Result<std::int64_t> File::Position() const { return Files().Position(*this); }
Result<std::int64_t> File::Size() const { return Files().Size(*this); }
Result<void> File::Sync() { return Files().Sync(*this); }
Result<void> File::Close() { return Files().Close(*this); }

Result<std::int64_t> FreeSpace(const File& file) { return Files().FreeSpace(file); }
Result<DosDateTime> FileDosDateTime(const std::string& path) { return Files().FileDate(path); }
// The overloads for an open file go to separately named operations, which get the File itself and
// not its path.
Result<DosDateTime> FileDosDateTime(const File& file) { return Files().OpenFileDate(file); }
Result<void> SetFileDosDateTime(const std::string& path, DosDateTime packed) {
  return Files().SetFileDate(path, packed);
}
Result<void> SetFileDosDateTime(const File& file, DosDateTime packed) {
  return Files().SetOpenFileDate(file, packed);
}
Result<FileAttributes> ReadFileAttributes(const std::string& path) {
  return Files().ReadAttributes(path);
}
Result<void> ClearArchiveFlag(const std::string& path) { return Files().ClearArchiveFlag(path); }
Result<void> ClearArchiveFlag(const File& file) { return Files().ClearOpenFileArchiveFlag(file); }

PathKind InspectOwnLinks(const std::string& path) { return Files().InspectOwnLinks(path); }
// Anything but kMissing counts, so a device or a socket exists here although IsFolder and IsFile
// are both false for it.
bool PathExists(const std::string& path) { return Files().KindOf(path) != PathKind::kMissing; }
bool IsFolder(const std::string& path) { return Files().KindOf(path) == PathKind::kFolder; }
bool IsFile(const std::string& path) { return Files().KindOf(path) == PathKind::kFile; }
bool IsProgramFile(const std::string& path) { return Files().IsProgramFile(path); }
Result<void> CreateFolders(const std::string& path) { return Files().CreateFolders(path); }
Result<void> RemoveFile(const std::string& path) { return Files().RemoveFile(path); }
Result<void> RenameFile(const std::string& from, const std::string& to) {
  return Files().RenameFile(from, to);
}
Result<std::string> CreateUniqueTempFile(std::string_view prefix) {
  return Files().CreateUniqueTempFile(prefix);
}
Result<std::vector<FolderEntry>> ListFolder(const std::string& folder) {
  return Files().ListFolder(folder);
}

// Looks at the text alone and asks no file system: "a?.bck" gives true, an empty text false.
bool HasWildcards(std::string_view text) { return text.find_first_of("*?") != text.npos; }

}  // namespace nv
