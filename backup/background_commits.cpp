// SPDX-License-Identifier: GPL-3.0-or-later
#include "backup/background_commits.h"

#include <system_error>

namespace nv {

// Commit queues files under one mutex; the thread in Run swaps the whole queue out, works on it
// unlocked, then records errors for TakeFailures. Callers waiting for room, Finish and the thread
// share one condition variable, hence notify_all throughout. TakeFailures covers every file handed
// over only after Finish.
BackgroundCommits::BackgroundCommits() {
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread: Commit does each file itself.
  }
}

BackgroundCommits::~BackgroundCommits() {
  Finish();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Result<void> BackgroundCommits::Done(TargetFile& file, DosDateTime date) {
  // The date is set on the open file, as before a commit on the caller's thread: a failure to
  // set it never kept a file from its place.
  (void)SetFileDosDateTime(file.file(), date);
  return file.Commit();
}

void BackgroundCommits::Commit(TargetFile file, DosDateTime date) {
  if (!thread_.joinable()) {
    if (auto done = Done(file, date); !done) failures_.push_back(done.error());
    return;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < kMaxQueued; });
  queue_.emplace_back(std::move(file), date);
  // The eighth waiting file wakes the thread; one to seven stay queued until more arrive or Finish
  // lowers the threshold to one.
  const bool wake = queue_.size() >= kBatch;
  lock.unlock();
  if (wake) changed_.notify_all();
}

std::vector<std::string> BackgroundCommits::TakeFailures() {
  std::lock_guard lock(mutex_);
  return std::exchange(failures_, {});
}

void BackgroundCommits::Finish() {
  std::unique_lock lock(mutex_);
  flushing_ = true;
  changed_.notify_all();
  // An empty queue is not enough: the batch swapped out of it may still be in work.
  changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
  flushing_ = false;
}

void BackgroundCommits::Run() {
  std::unique_lock lock(mutex_);
  std::deque<std::pair<TargetFile, DosDateTime>> batch;
  for (;;) {
    changed_.wait(lock, [this] {
      return stopping_ || queue_.size() >= (flushing_ ? std::size_t{1} : kBatch);
    });
    // Nothing queued here means stopping_ is set; files still queued are done first.
    if (queue_.empty()) return;
    batch.swap(queue_);
    busy_ = true;
    lock.unlock();
    changed_.notify_all();
    std::vector<std::string> failed;
    for (auto& [file, date] : batch) {
      if (auto done = Done(file, date); !done) failed.push_back(done.error());
    }
    // Destroys the files before busy_ drops and leaves an empty deque for the next swap.
    batch.clear();
    lock.lock();
    failures_.insert(failures_.end(), failed.begin(), failed.end());
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace nv
