// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/target_folder.h"

namespace nv::test {

// The file system of the tests that meet faults: while it lives it stands in for the current
// file system and passes every call on to it, except the calls that a fault chooses, which fail
// as the system fails them (the same message, with the system's text for the error). So a full
// disk, an unreadable file or a folder that went away need neither root nor a file system of
// their own, and run on every system.
class FaultyFileSystem final : public FileSystem {
 public:
  // One for each operation of FileSystem, named after it.
  enum class Op {
    kOpenRead,
    kOpenReadOwnLinks,
    kCreate,
    kOpenAppend,
    kRead,
    kWrite,
    kSkip,
    kPosition,
    kSize,
    kSync,
    kClose,
    kFreeSpace,
    kOpenFileDate,
    kSetOpenFileDate,
    kClearOpenFileArchiveFlag,
    kKindOf,
    kInspectOwnLinks,
    kIsProgramFile,
    kFileDate,
    kSetFileDate,
    kReadAttributes,
    kClearArchiveFlag,
    kCreateFolders,
    kRemoveFile,
    kRenameFile,
    kListFolder,
    kCreateUniqueTempFile,
    kOpenTargetFolder,
    kInspect,
    kMakeFolders,
    kRemoveStalePartialFiles,
    kNewFile,
    kCommit,
    kCommitAsIs,
  };

  FaultyFileSystem();
  ~FaultyFileSystem() override;
  FaultyFileSystem(const FaultyFileSystem&) = delete;
  FaultyFileSystem& operator=(const FaultyFileSystem&) = delete;

  // Makes `op` fail with `error` on the paths that have a level matching `name` (wildcards "*"
  // and "?"): the file or folder of that name and everything below it. The first `skip` such
  // calls pass; every one after them fails. The path of a call on an open file is the file's
  // path; for a file below a target folder, the path of its target. An operation that has no
  // error to give answers as if nothing were there: KindOf and InspectOwnLinks kMissing,
  // IsProgramFile false, RemoveStalePartialFiles by removing nothing.
  void Fail(Op op, std::string name, SystemError error, int skip = 0);
  // Every operation on the paths that have a level matching `name` fails as if nothing were
  // there: a folder that went away.
  void Vanish(const std::string& name);

  Result<File> OpenRead(const std::string& path) override;
  Result<File> OpenReadOwnLinks(const std::string& path) override;
  Result<File> Create(const std::string& path) override;
  Result<File> OpenAppend(const std::string& path) override;

  Result<std::size_t> Read(File& file, void* buffer, std::size_t size) override;
  Result<void> Write(File& file, const void* buffer, std::size_t size) override;
  Result<void> Skip(File& file, std::int64_t offset) override;
  Result<std::int64_t> Position(const File& file) override;
  Result<std::int64_t> Size(const File& file) override;
  Result<void> Sync(File& file) override;
  Result<void> Close(File& file) override;
  Result<std::int64_t> FreeSpace(const File& file) override;
  Result<DosDateTime> OpenFileDate(const File& file) override;
  Result<void> SetOpenFileDate(const File& file, DosDateTime packed) override;
  Result<void> ClearOpenFileArchiveFlag(const File& file) override;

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
  Result<std::string> CreateUniqueTempFile(std::string_view prefix) override;

  Result<TargetFolder> OpenTargetFolder(const std::string& path, bool create) override;
  Result<TargetEntry> Inspect(const TargetFolder& folder, const std::string& relative) override;
  Result<bool> MakeFolders(TargetFolder& folder, const std::string& relative) override;
  Result<void> RemoveEmptyFolder(TargetFolder& folder, const std::string& relative) override {
    return files_.RemoveEmptyFolder(folder, relative);
  }
  void RemoveStalePartialFiles(TargetFolder& folder, const std::string& relative) override;
  Result<TargetFile> NewFile(TargetFolder& folder, const std::string& relative) override;
  Result<void> Commit(TargetFile& file) override;
  Result<void> CommitAsIs(TargetFile& file) override;

 private:
  struct Fault {
    Op op;
    std::string name;
    SystemError error;
    int skip;
    int seen = 0;
  };

  // Whether this call of `op` on `path` fails, and with what (counting it).
  const Fault* Check(Op op, const std::string& path);

  FileSystem& files_;  // the one this stands in for
  ScopedFileSystem in_place_;
  std::vector<Fault> faults_;
};

// The system's own text for `error` ("No space left on device"), as failure messages end.
std::string SystemErrorText(SystemError error);

}  // namespace nv::test
