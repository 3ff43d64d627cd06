// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backup/sealed_volume.h"
#include "platform/result.h"
#include "platform/target_folder.h"

namespace nv {

// Puts the files read from a sealed archive in place only once the whole archive passed its
// check (SealCheck), which runs beside the reading: until then, complete files wait as temporary
// files and the folders made for them are noted, so a check that fails leaves the target as it
// was. Without a check (a plain archive), or once it passed, files go in place at once.
class HeldCommits {
 public:
  HeldCommits() = default;
  explicit HeldCommits(std::unique_ptr<SealCheck> check) : check_(std::move(check)) {}
  // Drops what is held, as a failed check does.
  ~HeldCommits();
  HeldCommits(const HeldCommits&) = delete;
  HeldCommits& operator=(const HeldCommits&) = delete;

  // Watches `check` (none: nothing to wait for) from now on.
  void Watch(std::unique_ptr<SealCheck> check) { check_ = std::move(check); }

  // TargetFolder::Open and TargetFolder::MakeFolders, noting the folders they make while the
  // check runs.
  Result<TargetFolder> OpenFolder(const std::string& path, bool create);
  Result<bool> MakeFolders(TargetFolder& folder, const std::string& relative);

  // Commits `file` now, or holds it while the check runs; the check's failure once it failed.
  Result<void> Commit(TargetFile file);
  // Whether the check ended and failed, without waiting for it.
  bool Failed();
  // Whether a check is watched: files may have to wait for it.
  bool Watching() const { return check_ != nullptr; }

  // Waits for the check. When it passed, commits what is held (the first failure is returned);
  // when it failed, drops it, removes the folders made meanwhile and returns why. The caller has
  // dropped its own files and folders below the target first.
  Result<void> Finish();

 private:
  // Files held at most; then the reading waits for the check.
  static constexpr std::size_t kMaxHeld = 64;

  // Whether files still have to wait: the check runs, or failed.
  bool Pending() const { return check_ && !passed_; }
  // Once the check ended (or, with `wait`, after waiting for it): commits what is held when it
  // passed, drops it when it failed.
  Result<void> Settle(bool wait);
  void RemoveMadeFolders();
  // The missing levels of `relative` below `root`, shallowest first; noted once made.
  std::vector<std::string> MissingLevels(TargetFolder& root, const std::string& relative);

  std::unique_ptr<SealCheck> check_;
  bool passed_ = false;
  std::vector<TargetFile> held_;
  std::set<std::string> known_;  // folders seen or made, as "root\nrelative"
  std::vector<std::pair<std::string, std::string>> made_;  // (root, relative), in making order
};

}  // namespace nv
