// SPDX-License-Identifier: GPL-3.0-or-later
#include "backup/background_commits.h"

#include <system_error>

namespace nv {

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
  lock.unlock();
  changed_.notify_all();
}

std::vector<std::string> BackgroundCommits::TakeFailures() {
  std::lock_guard lock(mutex_);
  return std::exchange(failures_, {});
}

void BackgroundCommits::Finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void BackgroundCommits::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    auto [file, date] = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    changed_.notify_all();
    auto done = Done(file, date);
    lock.lock();
    if (!done) failures_.push_back(done.error());
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace nv
