// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/target_folder.h"

namespace nv {

// The machine's own file system (FileSystem::System()): declared once here for both systems,
// defined in platform/posix or platform/win32. Its operations call each other directly, never
// through FileSystem::Current(), so one call of the program is one operation to a wrapper.
class SystemFileSystem final : public FileSystem {
 public:
  // A failed open yields an error message in place of a File, so callers test the Result before
  // they take the value.
  Result<File> OpenRead(const std::string& path) override;
  Result<File> OpenReadOwnLinks(const std::string& path) override;
  Result<File> Create(const std::string& path) override;
  Result<File> OpenAppend(const std::string& path) override;

  // The byte count comes back in the Result, whereas Write reports only success or an error and
  // gives no count of what was written before a failure.
  Result<std::size_t> Read(File& file, void* buffer, std::size_t size) override;
  Result<void> Write(File& file, const void* buffer, std::size_t size) override;
  Result<void> Skip(File& file, std::int64_t offset) override;
  Result<std::int64_t> Position(const File& file) override;
  Result<std::int64_t> Size(const File& file) override;
  Result<void> Sync(File& file) override;
  // Closing returns a Result, so a failure at this last step can still reach the caller.
  Result<void> Close(File& file) override;
  Result<std::int64_t> FreeSpace(const File& file) override;
  Result<DosDateTime> OpenFileDate(const File& file) override;
  Result<void> SetOpenFileDate(const File& file, DosDateTime packed) override;
  Result<void> ClearOpenFileArchiveFlag(const File& file) override;

  // This and InspectOwnLinks return a bare PathKind: there is no error message to pass on, unlike
  // with FileDate or ReadAttributes.
  PathKind KindOf(const std::string& path) override;
  PathKind InspectOwnLinks(const std::string& path) override;
  bool IsProgramFile(const std::string& path) override;
  Result<DosDateTime> FileDate(const std::string& path) override;
  Result<void> SetFileDate(const std::string& path, DosDateTime packed) override;
  Result<FileAttributes> ReadAttributes(const std::string& path) override;
  Result<void> ClearArchiveFlag(const std::string& path) override;
  Result<void> CreateFolders(const std::string& path) override;
  Result<void> RemoveFile(const std::string& path) override;
  Result<void> RenameFile(const std::string& from, const std::string& to) override;
  Result<std::vector<FolderEntry>> ListFolder(const std::string& folder) override;
  // Hands back a string, not an open File, so a caller that wants to write must open it
  // separately.
  Result<std::string> CreateUniqueTempFile(std::string_view prefix) override;

  // From here on come the operations behind TargetFolder and TargetFile, whose members forward to
  // whatever FileSystem::Current() returns. Except for opening and the two commits, each takes the
  // open folder and a path relative to it.
  Result<TargetFolder> OpenTargetFolder(const std::string& path, bool create) override;
  Result<TargetEntry> Inspect(const TargetFolder& folder, const std::string& relative) override;
  // The Result tests true whenever the call succeeded, even if the bool inside is false.
  // Dereference it to get the answer.
  Result<bool> MakeFolders(TargetFolder& folder, const std::string& relative) override;
  Result<void> RemoveEmptyFolder(TargetFolder& folder, const std::string& relative) override;
  // Returns nothing, so callers cannot learn whether a removal failed and must not rely on the
  // files being gone.
  void RemoveStalePartialFiles(TargetFolder& folder, const std::string& relative) override;
  Result<TargetFile> NewFile(TargetFolder& folder, const std::string& relative) override;
  Result<void> Commit(TargetFile& file) override;
  Result<void> CommitAsIs(TargetFile& file) override;
};

}  // namespace nv
