// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/target_folder.h"

namespace nv {

// Dates finished files and moves them into place (TargetFile::Commit) on a thread of its own,
// in the order they were handed over, while the caller reads on: for a small file the closing,
// the date and the rename cost as much as writing it. Without a thread, each file is done at
// once. Only for files nothing else has to wait for (no HeldCommits check).
class BackgroundCommits {
 public:
  BackgroundCommits();
  // Finish().
  ~BackgroundCommits();
  BackgroundCommits(const BackgroundCommits&) = delete;
  BackgroundCommits& operator=(const BackgroundCommits&) = delete;

  // Sets the last-write time of `file` to `date` and commits it, soon. Waits while many files
  // are still to do, which bounds the descriptors held open.
  void Commit(TargetFile file, DosDateTime date);
  // Why commits handed over so far failed, in their order; each is given once.
  std::vector<std::string> TakeFailures();
  // Waits until every file handed over is done.
  void Finish();

 private:
  static constexpr std::size_t kMaxQueued = 32;
  // Files the thread is woken for at once: waking it for each small file costs a switch to it
  // and back, more than its work. Finish takes what is fewer.
  static constexpr std::size_t kBatch = 8;

  static Result<void> Done(TargetFile& file, DosDateTime date);
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<TargetFile, DosDateTime>> queue_;
  bool busy_ = false;  // the thread is on a file it took from the queue
  bool stopping_ = false;
  bool flushing_ = false;  // Finish waits: any file is worth waking for
  std::vector<std::string> failures_;
  std::thread thread_;
};

}  // namespace nv
