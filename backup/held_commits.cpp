// SPDX-License-Identifier: GPL-3.0-or-later
#include "backup/held_commits.h"

#include <optional>

#include "platform/file_system.h"
#include "platform/paths.h"

namespace nv {

// While the seal check is undecided, finished files collect in one list and newly made folders in
// another, and Settle decides their fate once the check ends. A pass commits the files and forgets
// the folders; a failure drops the files, and Finish or the destructor then removes the folders.
// Finish has to follow the last Commit, or files still held are lost.
HeldCommits::~HeldCommits() {
  if (!Pending()) return;
  held_.clear();
  RemoveMadeFolders();
}

Result<TargetFolder> HeldCommits::OpenFolder(const std::string& path, bool create) {
  if (!create || !Pending()) return TargetFolder::Open(path, create);
  // The levels of the path that are missing now are the ones made here.
  std::string existing = path;
  while (existing.size() > 1 && EndsWithPathSeparator(existing)) existing.pop_back();
  std::vector<std::string> missing;
  // For "/a/b/c" where only "/a" exists, this collects "c" then "b" and leaves "/a"; the loop
  // below notes "b" and then "b/c" under "/a".
  while (!PathExists(existing)) {
    const std::size_t cut = LastPathSeparator(existing);
    if (cut == std::string::npos || cut + 1 == existing.size()) break;
    missing.push_back(existing.substr(cut + 1));
    existing.resize(cut == 0 ? 1 : cut);
  }
  auto opened = TargetFolder::Open(path, true);
  if (opened) {
    std::string relative;
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
      relative += (relative.empty() ? "" : "/") + *level;
      made_.emplace_back(existing, relative);
    }
  }
  return opened;
}

Result<bool> HeldCommits::MakeFolders(TargetFolder& folder, const std::string& relative) {
  if (!Pending()) return folder.MakeFolders(relative);
  const std::vector<std::string> missing = MissingLevels(folder, relative);
  auto made = folder.MakeFolders(relative);
  if (made && *made) {
    for (const std::string& level : missing) {
      made_.emplace_back(folder.path(), level);
      known_.insert(folder.path() + '\n' + level);
    }
  }
  return made;
}

std::vector<std::string> HeldCommits::MissingLevels(TargetFolder& root,
                                                    const std::string& relative) {
  std::vector<std::string> missing;
  // Only parts followed by a slash count as folders: "a/b/f" yields "a" and "a/b".
  for (std::size_t cut = relative.find('/'); cut != std::string::npos;
       cut = relative.find('/', cut + 1)) {
    const std::string level = relative.substr(0, cut);
    // Below a missing level nothing can exist, so deeper levels are added without a look at the
    // disk.
    if (!missing.empty()) {
      missing.push_back(level);
      continue;
    }
    if (known_.contains(root.path() + '\n' + level)) continue;
    const auto entry = root.Inspect(level);
    if (entry && entry->kind == TargetEntry::kMissing) {
      missing.push_back(level);
    } else {
      known_.insert(root.path() + '\n' + level);
    }
  }
  return missing;
}

Result<void> HeldCommits::Settle(bool wait) {
  if (!Pending() || (!wait && !check_->Ended())) return {};
  const Result<void>& checked = check_->Wait();
  if (!checked) {
    // The passed flag stays false here, so Pending remains true and every later Commit returns
    // this same failure.
    held_.clear();
    return checked;
  }
  passed_ = true;
  made_.clear();
  Result<void> result;
  for (TargetFile& file : held_) {
    // One failed commit does not stop the others; the first failure is the one kept.
    if (auto committed = file.Commit(); !committed && result) result = committed;
  }
  held_.clear();
  return result;
}

Result<void> HeldCommits::Commit(TargetFile file) {
  if (auto settled = Settle(false); !settled) return settled;
  if (!Pending()) return file.Commit();
  held_.push_back(std::move(file));
  // The 64th held file makes the reading wait for the check, which bounds the number of waiting
  // files.
  return held_.size() < kMaxHeld ? Result<void>() : Settle(true);
}

bool HeldCommits::Failed() { return Pending() && check_->Ended() && !check_->Wait(); }

Result<void> HeldCommits::Finish() {
  Result<void> settled = Settle(true);
  // Still pending after a waiting Settle can only mean that the check failed.
  if (Pending()) RemoveMadeFolders();
  return settled;
}

void HeldCommits::RemoveMadeFolders() {
  std::optional<TargetFolder> root;
  // Parents were noted before their subfolders, so going backwards empties each folder before its
  // own turn comes.
  for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
    if (!root || root->path() != made->first) {
      root.reset();
      auto opened = TargetFolder::Open(made->first, false);
      if (!opened) continue;
      root.emplace(std::move(*opened));
    }
    (void)root->RemoveEmptyFolder(made->second);
  }
  made_.clear();
}

}  // namespace nv
