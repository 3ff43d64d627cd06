// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/result.h"

namespace nv {

// What stands at a path below a target folder.
struct TargetEntry {
  enum Kind {
    kMissing,
    kFile,   // a regular file
    kLink,   // a symbolic link, at the path itself or at a folder on the way
    kOther,  // a folder, a device, a socket...
  };
  Kind kind = kMissing;
  DosDateTime date = 0;  // of a kFile
};

class TargetFile;

// The folder below a target folder that a walk reached last, kept open (POSIX): the files of one
// folder come one after the other, and each would walk down to it again.
struct KeptWalk {
  std::vector<std::string> levels;
  NativeFile folder = File::kNoFile;
  // The kept folder's identity, as an open folder keeps it for good.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Whether the last operation found the path to lead to the kept folder still (or walked it),
  // so that a NewFile coming at once for a file in that folder need not look a second time.
  bool checked = false;
};

// A folder that files from outside input (an archive) are written into without ever following
// a symbolic link below it: every level is opened from the one above with links refused, so a
// link planted by whoever owns a folder on the way cannot send a write anywhere else. The
// folder's own path is trusted: it comes from the system or the user, not from the input.
//
// Relative paths use "/" between their levels; the caller has checked that none is empty, "."
// or "..". The operations go through the current FileSystem.
class TargetFolder {
 public:
  // Opens the folder `path`; with `create`, makes it and its missing parents first.
  static Result<TargetFolder> Open(const std::string& path, bool create);

  TargetFolder(TargetFolder&& other) noexcept;
  TargetFolder& operator=(TargetFolder&& other) noexcept;
  ~TargetFolder();

  const std::string& path() const { return path_; }

  // What stands at `relative`. A missing folder on the way reads as kMissing.
  Result<TargetEntry> Inspect(const std::string& relative) const;

  // Makes the folders leading to `relative` that are missing (mode 0700, each owned by the owner
  // of the folder it is made in). False when a link stands on the way.
  Result<bool> MakeFolders(const std::string& relative);

  // Removes the folder `relative` below this one when it is empty; a folder that is not, a link
  // standing there or a folder already gone stay as they are, and only the first is an error.
  Result<void> RemoveEmptyFolder(const std::string& relative);

  // Removes the partial files (PartialFileName) in the folder `relative` below this one (empty:
  // this one) whose writer is gone, as a program killed while it wrote leaves them; a partial
  // file of a writer that still runs stays. No link is followed; what cannot be removed stays.
  void RemoveStalePartialFiles(const std::string& relative = "");

  // Creates a new temporary file beside `relative`, whose folders exist; the target itself is
  // untouched until TargetFile::Commit. Fails when a link stands on the way or at the target.
  // Right after MakeFolders (or another look) for the same folder, it uses the walk that call
  // checked instead of checking it again; each file still has its folder path checked once.
  Result<TargetFile> NewFile(const std::string& relative);

 private:
  friend class SystemFileSystem;
  TargetFolder(NativeFile handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  NativeFile handle_ = File::kNoFile;
  std::string path_;
  mutable KeptWalk walked_;
};

// A file being written for a target below a TargetFolder: a temporary file beside the target
// until Commit moves it into place. Dropped without Commit, it is removed and the target stays
// as it was, byte for byte and with its date.
class TargetFile {
 public:
  TargetFile(TargetFile&& other) noexcept;
  TargetFile& operator=(TargetFile&& other) noexcept;
  ~TargetFile();

  // The temporary file, open for writing.
  File& file() { return file_; }
  // Whether something stood at the target when this file was made: only then can its commit
  // replace anything.
  bool replaces() const { return replaces_; }

  // Closes the file and renames it over the target. It takes the mode, owner and group of the
  // file it replaces; a new file is private (0600) and belongs to the owner of its folder.
  Result<void> Commit();
  // Closes the file and renames it over the target as it is: private (0600) and the program's
  // own, whatever it replaces.
  Result<void> CommitAsIs();

 private:
  friend class SystemFileSystem;
  TargetFile(NativeFile folder, std::string temp_name, std::string name, File file, bool replaces)
      : folder_(folder),
        temp_name_(std::move(temp_name)),
        name_(std::move(name)),
        file_(std::move(file)),
        replaces_(replaces) {}
  void Discard();
  Result<void> Rename();

  NativeFile folder_ = File::kNoFile;  // owned: the target's folder
  std::string temp_name_;
  std::string name_;
  File file_;
  bool replaces_ = true;
};

// A fresh name for a file that is written before it is renamed to its own: hidden, one that a
// stored archive cannot carry by chance, and naming the process that writes it.
std::string PartialFileName();
// Whether `name` (a file name without its folder) is one that PartialFileName makes.
bool IsPartialFileName(std::string_view name);
// The id of the process that writes the partial file `name`; none for another name, or one made
// before partial files named their writer.
std::optional<long> PartialFileWriter(std::string_view name);
// This process's id, and whether a process of that id runs on this machine.
long CurrentProcessId();
bool ProcessIsRunning(long id);

}  // namespace nv
