// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/cpu_cores.h"

namespace nv {

// Runs one piece of work on each of a bounded window of slots and hands the slots back in the
// order they were submitted. Worker threads take the queued slots; the caller, while it waits for
// the oldest one, does queued work itself instead of sleeping, so the hand-offs cost no extra
// CPU and a machine without spare cores still gets everything done. Each thread has its own
// `Context` (a codec), made by `make_context`.
template <typename Slot, typename Context>
class OrderedPool {
 public:
  static constexpr std::size_t kMaxWindow = 8;
  using Work = std::function<void(Slot& slot, Context& context)>;

  // `window` (1..kMaxWindow) slots are in flight at most; with a window of 1 nothing is read
  // ahead. Workers that cannot be started are done without.
  OrderedPool(std::size_t window, unsigned workers, const std::function<Context*()>& make_context,
              Work work)
      : window_(std::clamp<std::size_t>(window, 1, kMaxWindow)), work_(std::move(work)) {
    contexts_.emplace_back(make_context());
    if (window_ < 2) workers = 0;
    try {
      for (unsigned i = 0; i < workers; ++i) {
        contexts_.emplace_back(make_context());
        threads_.emplace_back([this, context = contexts_.back().get()] { Run(*context); });
      }
    } catch (const std::system_error&) {
      // Fewer workers; the caller does the rest.
    }
  }

  ~OrderedPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    for (auto& thread : threads_) thread.join();
  }
  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;

  bool Full() const { return count_ == window_; }
  bool Empty() const { return count_ == 0; }

  // REQUIRES: !Full(). The slot to fill next; it joins the pool only through Submit().
  Slot& Next() { return slots_[(head_ + count_) % window_]; }
  // REQUIRES: Next() is filled. `needs_work` false hands the slot back as it is.
  void Submit(bool needs_work) {
    const std::size_t index = (head_ + count_) % window_;
    ++count_;
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      done_[index] = !needs_work;
      if (needs_work) queue_.push_back(index);
      // The oldest slot is left to the caller, who will wait for it anyway: waking a worker
      // for it alone (a small file) costs more in hand-offs than the work itself.
      wake = needs_work && index != head_;
    }
    if (wake && !threads_.empty()) work_ready_.notify_one();
  }
  // REQUIRES: !Empty(). The oldest slot, its work done.
  Slot& Front() {
    std::unique_lock lock(mutex_);
    while (!done_[head_]) {
      if (queue_.empty()) {
        work_done_.wait(lock);
        continue;
      }
      // The oldest slot first, if no worker has taken it yet.
      auto next = std::find(queue_.begin(), queue_.end(), head_);
      if (next == queue_.end()) next = queue_.begin();
      const std::size_t index = *next;
      queue_.erase(next);
      const bool more = !queue_.empty();
      lock.unlock();
      if (more && !threads_.empty()) work_ready_.notify_one();
      work_(slots_[index], *contexts_.front());
      lock.lock();
      done_[index] = true;
    }
    return slots_[head_];
  }
  // REQUIRES: !Empty() and Front() returned. Drops the oldest slot.
  void Pop() {
    head_ = (head_ + 1) % window_;
    --count_;
  }
  // Drops every slot, waiting for those being worked on.
  void Clear() {
    std::unique_lock lock(mutex_);
    queue_.clear();
    work_done_.wait(lock, [this] { return busy_ == 0; });
    head_ = 0;
    count_ = 0;
  }

 private:
  void Run(Context& context) {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      const std::size_t index = queue_.front();
      queue_.pop_front();
      ++busy_;
      lock.unlock();
      work_(slots_[index], context);
      lock.lock();
      --busy_;
      done_[index] = true;
      work_done_.notify_all();
    }
  }

  const std::size_t window_;
  Work work_;
  std::array<Slot, kMaxWindow> slots_{};
  std::array<bool, kMaxWindow> done_{};
  std::size_t head_ = 0;   // caller's side only
  std::size_t count_ = 0;  // caller's side only
  std::vector<std::unique_ptr<Context>> contexts_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::deque<std::size_t> queue_;  // slots waiting for a thread
  std::size_t busy_ = 0;           // slots a worker is on
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The workers worth starting next to the calling thread: one per further core it may run on,
// at most three.
inline unsigned SpareCores() {
  const unsigned cores = UsableCores();
  return cores < 2 ? 0 : std::min(cores - 1, 3u);
}

}  // namespace nv
