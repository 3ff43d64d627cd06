// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/faulty_file_system.h"

#include <utility>

#include "platform/paths.h"

namespace nv::test {
namespace {

using Op = FaultyFileSystem::Op;

// Splits `path` at its separators and holds `name` against one level at a time, so a match on a
// folder covers what lies below it. With "/tmp/out/a.bin" and "out", the empty level before the
// first separator is skipped, "tmp" fails and "out" matches. Empty levels, from a leading or
// doubled separator, are never tried, so "*" can't match one.
bool HasLevelMatching(std::string_view path, const std::string& name) {
  std::size_t from = 0;
  while (from < path.size()) {
    std::size_t end = path.find_first_of(kPathSeparators, from);
    if (end == std::string_view::npos) end = path.size();
    if (end > from && WildcardMatch(name, path.substr(from, end - from))) return true;
    // Steps over the separator; after the last level this passes the end of the path and stops the
    // loop.
    from = end + 1;
  }
  return false;
}

// The path of `relative` below `folder`, as the target folders word it.
std::string Below(const TargetFolder& folder, const std::string& relative) {
  // Callers give `relative` with "/", so each one is turned into the platform's delimiter, and the
  // delimiter between the parts is added only when the folder's path lacks it: "/out" and
  // "a/b.txt" give "/out/a/b.txt".
  std::string path = folder.path();
  if (!EndsWithPathSeparator(path)) path += kPathDelimiter;
  for (const char c : relative) path += c == '/' ? kPathDelimiter : c;
  return path;
}

// Cuts at the last separator: "/out/a/b.txt" gives "/out/a". A path without a separator comes back
// whole.
std::string FolderOf(const std::string& path) {
  const std::size_t cut = LastPathSeparator(path);
  return cut == std::string::npos ? path : path.substr(0, cut);
}

// Turns the portable `error` into the system's own code first, so the message is built by the same
// OsError that real failures use.
Error Failure(std::string_view what, const std::string& path, SystemError error) {
  return OsError(what, path, OsErrorCodeOf(error));
}

}  // namespace

// The order of the members matters: `files_` must take the current file system before `in_place_`
// puts this object in its place. The other way round, `files_` would be this object and a
// passed-on call would call itself without end.
FaultyFileSystem::FaultyFileSystem() : files_(FileSystem::Current()), in_place_(*this) {}

FaultyFileSystem::~FaultyFileSystem() = default;

// Faults add up and none replaces another. A fault counts from the moment it is added, so calls
// made earlier don't use up its `skip`.
void FaultyFileSystem::Fail(Op op, std::string name, SystemError error, int skip) {
  faults_.push_back({op, std::move(name), error, skip});
}

void FaultyFileSystem::Vanish(const std::string& name) {
  // Walks the enumerators by value, which needs them to run without gaps from 0 and kCommitAsIs to
  // stay the last one. An operation added after it would be left out here.
  for (int op = 0; op <= static_cast<int>(Op::kCommitAsIs); ++op)
    Fail(static_cast<Op>(op), name, SystemError::kNotFound);
}

// Returns the fault that this call must fail with, or null to let it through. The pointer leads
// into `faults_`, so it holds only until the next Fail adds an entry; the callers here use it at
// once.
const FaultyFileSystem::Fault* FaultyFileSystem::Check(Op op, const std::string& path) {
  const Fault* failing = nullptr;
  for (Fault& fault : faults_) {
    if (fault.op != op || !HasLevelMatching(path, fault.name)) continue;
    // The loop goes on after a fault is found, so that the other matching faults count this call
    // too. With `skip` 2 the first two calls leave `seen` at 1 and 2 and pass; the third makes it
    // 3 and fails. When several are due, the one added first wins.
    if (++fault.seen > fault.skip && failing == nullptr) failing = &fault;
  }
  return failing;
}

Result<File> FaultyFileSystem::OpenRead(const std::string& path) {
  if (const Fault* f = Check(Op::kOpenRead, path)) return Failure("Cannot open", path, f->error);
  return files_.OpenRead(path);
}

Result<File> FaultyFileSystem::OpenReadOwnLinks(const std::string& path) {
  if (const Fault* f = Check(Op::kOpenReadOwnLinks, path))
    return Failure("Cannot open", path, f->error);
  return files_.OpenReadOwnLinks(path);
}

Result<File> FaultyFileSystem::Create(const std::string& path) {
  if (const Fault* f = Check(Op::kCreate, path)) return Failure("Cannot create", path, f->error);
  return files_.Create(path);
}

Result<File> FaultyFileSystem::OpenAppend(const std::string& path) {
  if (const Fault* f = Check(Op::kOpenAppend, path)) return Failure("Cannot open", path, f->error);
  return files_.OpenAppend(path);
}

// The fault is looked up by the path of the open file, so a file that opened without trouble can
// still fail later. On a fault `buffer` is left untouched.
Result<std::size_t> FaultyFileSystem::Read(File& file, void* buffer, std::size_t size) {
  if (const Fault* f = Check(Op::kRead, file.path()))
    return Failure("Cannot read", file.path(), f->error);
  return files_.Read(file, buffer, size);
}

// `skip` counts calls here, not bytes, and a failing call writes nothing, not even a part of the
// buffer.
Result<void> FaultyFileSystem::Write(File& file, const void* buffer, std::size_t size) {
  if (const Fault* f = Check(Op::kWrite, file.path()))
    return Failure("Cannot write", file.path(), f->error);
  return files_.Write(file, buffer, size);
}

Result<void> FaultyFileSystem::Skip(File& file, std::int64_t offset) {
  if (const Fault* f = Check(Op::kSkip, file.path()))
    return Failure("Cannot seek in", file.path(), f->error);
  return files_.Skip(file, offset);
}

Result<std::int64_t> FaultyFileSystem::Position(const File& file) {
  if (const Fault* f = Check(Op::kPosition, file.path()))
    return Failure("Cannot seek in", file.path(), f->error);
  return files_.Position(file);
}

Result<std::int64_t> FaultyFileSystem::Size(const File& file) {
  if (const Fault* f = Check(Op::kSize, file.path()))
    return Failure("Cannot read the size of", file.path(), f->error);
  return files_.Size(file);
}

// Words its failure like Write does, so the message alone doesn't tell which of the two failed.
Result<void> FaultyFileSystem::Sync(File& file) {
  if (const Fault* f = Check(Op::kSync, file.path()))
    return Failure("Cannot write", file.path(), f->error);
  return files_.Sync(file);
}

Result<void> FaultyFileSystem::Close(File& file) {
  if (const Fault* f = Check(Op::kClose, file.path())) {
    // A close that fails still lets the file go.
    (void)files_.Close(file);
    return Failure("Cannot close", file.path(), f->error);
  }
  return files_.Close(file);
}

Result<std::int64_t> FaultyFileSystem::FreeSpace(const File& file) {
  if (const Fault* f = Check(Op::kFreeSpace, file.path()))
    return Failure("Cannot read the free space of", file.path(), f->error);
  return files_.FreeSpace(file);
}

Result<DosDateTime> FaultyFileSystem::OpenFileDate(const File& file) {
  if (const Fault* f = Check(Op::kOpenFileDate, file.path()))
    return Failure("Cannot read the time of", file.path(), f->error);
  return files_.OpenFileDate(file);
}

Result<void> FaultyFileSystem::SetOpenFileDate(const File& file, DosDateTime packed) {
  if (const Fault* f = Check(Op::kSetOpenFileDate, file.path()))
    return Failure("Cannot set the time of", file.path(), f->error);
  return files_.SetOpenFileDate(file, packed);
}

Result<void> FaultyFileSystem::ClearOpenFileArchiveFlag(const File& file) {
  if (const Fault* f = Check(Op::kClearOpenFileArchiveFlag, file.path()))
    return Failure("Cannot clear the archive flag of", file.path(), f->error);
  return files_.ClearOpenFileArchiveFlag(file);
}

// PathKind has no room for an error, so the fault's `error` is dropped; only its `name` and `skip`
// have an effect.
PathKind FaultyFileSystem::KindOf(const std::string& path) {
  if (Check(Op::kKindOf, path)) return PathKind::kMissing;
  return files_.KindOf(path);
}

PathKind FaultyFileSystem::InspectOwnLinks(const std::string& path) {
  if (Check(Op::kInspectOwnLinks, path)) return PathKind::kMissing;
  return files_.InspectOwnLinks(path);
}

bool FaultyFileSystem::IsProgramFile(const std::string& path) {
  // Check stands first so that the call is counted whatever the real answer would be.
  return !Check(Op::kIsProgramFile, path) && files_.IsProgramFile(path);
}

Result<DosDateTime> FaultyFileSystem::FileDate(const std::string& path) {
  if (const Fault* f = Check(Op::kFileDate, path))
    return Failure("Cannot read the time of", path, f->error);
  return files_.FileDate(path);
}

Result<void> FaultyFileSystem::SetFileDate(const std::string& path, DosDateTime packed) {
  if (const Fault* f = Check(Op::kSetFileDate, path))
    return Failure("Cannot set the time of", path, f->error);
  return files_.SetFileDate(path, packed);
}

Result<FileAttributes> FaultyFileSystem::ReadAttributes(const std::string& path) {
  if (const Fault* f = Check(Op::kReadAttributes, path))
    return Failure("Cannot read the attributes of", path, f->error);
  return files_.ReadAttributes(path);
}

Result<void> FaultyFileSystem::ClearArchiveFlag(const std::string& path) {
  if (const Fault* f = Check(Op::kClearArchiveFlag, path))
    return Failure("Cannot clear the archive flag of", path, f->error);
  return files_.ClearArchiveFlag(path);
}

Result<void> FaultyFileSystem::CreateFolders(const std::string& path) {
  if (const Fault* f = Check(Op::kCreateFolders, path))
    return Failure("Cannot create the folder", path, f->error);
  return files_.CreateFolders(path);
}

Result<void> FaultyFileSystem::RemoveFile(const std::string& path) {
  if (const Fault* f = Check(Op::kRemoveFile, path))
    return Failure("Cannot remove", path, f->error);
  return files_.RemoveFile(path);
}

// Only `from` is held against the faults; a fault whose name matches nothing but `to` leaves the
// rename alone.
Result<void> FaultyFileSystem::RenameFile(const std::string& from, const std::string& to) {
  if (const Fault* f = Check(Op::kRenameFile, from))
    return Failure("Cannot rename", from, f->error);
  return files_.RenameFile(from, to);
}

Result<std::vector<FolderEntry>> FaultyFileSystem::ListFolder(const std::string& folder) {
  if (const Fault* f = Check(Op::kListFolder, folder))
    return Failure("Cannot list", folder, f->error);
  return files_.ListFolder(folder);
}

// The final name isn't known before the file exists, so the fault is matched against the folder
// and the prefix: with "/tmp" and "nv" that is "/tmp/nv". A fault must therefore name the prefix
// or a folder above it, and the message names the folder alone.
Result<std::string> FaultyFileSystem::CreateUniqueTempFile(std::string_view prefix) {
  const std::string folder = TemporaryFolder();
  if (const Fault* f =
          Check(Op::kCreateUniqueTempFile, folder + kPathDelimiter + std::string(prefix)))
    return Failure("Cannot create a temporary file in", folder, f->error);
  return files_.CreateUniqueTempFile(prefix);
}

Result<TargetFolder> FaultyFileSystem::OpenTargetFolder(const std::string& path, bool create) {
  if (const Fault* f = Check(Op::kOpenTargetFolder, path))
    return Failure("Cannot open the folder", path, f->error);
  return files_.OpenTargetFolder(path, create);
}

Result<TargetEntry> FaultyFileSystem::Inspect(const TargetFolder& folder,
                                              const std::string& relative) {
  const std::string path = Below(folder, relative);
  if (const Fault* f = Check(Op::kInspect, path))
    return Failure("Cannot read the state of", path, f->error);
  return files_.Inspect(folder, relative);
}

// The whole path is matched, its last level included, while the message names the folder above it.
// For "a/b.txt" below "/out", a fault on "b.txt" applies too, and the failure speaks of "/out/a".
Result<bool> FaultyFileSystem::MakeFolders(TargetFolder& folder, const std::string& relative) {
  const std::string path = Below(folder, relative);
  if (const Fault* f = Check(Op::kMakeFolders, path))
    return Failure("Cannot open the folder", FolderOf(path), f->error);
  return files_.MakeFolders(folder, relative);
}

void FaultyFileSystem::RemoveStalePartialFiles(TargetFolder& folder, const std::string& relative) {
  // An empty `relative` means the target folder itself, whose path is taken as it is, since Below
  // would put a delimiter at its end.
  if (Check(Op::kRemoveStalePartialFiles,
            relative.empty() ? folder.path() : Below(folder, relative)))
    return;
  files_.RemoveStalePartialFiles(folder, relative);
}

// Faults are matched against the path of the target that the new file is meant for, which is also
// the path in the message.
Result<TargetFile> FaultyFileSystem::NewFile(TargetFolder& folder, const std::string& relative) {
  const std::string path = Below(folder, relative);
  if (const Fault* f = Check(Op::kNewFile, path))
    return Failure("Cannot create a file beside", path, f->error);
  return files_.NewFile(folder, relative);
}

// Fails before the real commit is tried, so the target keeps its old state and `file` stays
// uncommitted in the caller's hands.
Result<void> FaultyFileSystem::Commit(TargetFile& file) {
  if (const Fault* f = Check(Op::kCommit, file.file().path()))
    return Failure("Cannot replace", file.file().path(), f->error);
  return files_.Commit(file);
}

Result<void> FaultyFileSystem::CommitAsIs(TargetFile& file) {
  if (const Fault* f = Check(Op::kCommitAsIs, file.file().path()))
    return Failure("Cannot replace", file.file().path(), f->error);
  return files_.CommitAsIs(file);
}

// Builds a failure with nothing before the system's text and keeps what follows the first ": ".
// The empty arguments matter, as a path holding ": " would move the cut.
std::string SystemErrorText(SystemError error) {
  const std::string message = OsError("", "", OsErrorCodeOf(error)).message;
  return message.substr(message.find(": ") + 2);
}

}  // namespace nv::test
