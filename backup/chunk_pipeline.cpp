// SPDX-License-Identifier: GPL-3.0-or-later
#include "backup/chunk_pipeline.h"

namespace nv {

// The caller fills a ring of slots at the tail and empties it at the head, while workers inflate
// queued slots and may finish out of order. Front restores the order by waiting for the head
// slot's done flag. The mutex guards the queue, flags and busy count.
ChunkPipeline::ChunkPipeline(unsigned workers) {
  try {
    workers_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
  } catch (...) {
    // The destructor does not run for a half-built object: the started workers end here.
    Stop();
    throw;
  }
}

ChunkPipeline::~ChunkPipeline() { Stop(); }

void ChunkPipeline::Stop() {
  {
    // Setting the flag under the mutex keeps a worker that has just found the queue empty from
    // missing the wake-up.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void ChunkPipeline::Submit() {
  const std::size_t index = (head_ + count_) % kWindow;
  ++count_;
  Slot& slot = slots_[index];
  if (!slot.compressed) {
    // Stored bytes need no worker.
    slot.ok = true;
    std::lock_guard lock(mutex_);
    done_[index] = true;
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // The flag can still be true from the slot's previous use, and Front would then return before
    // this chunk is inflated.
    done_[index] = false;
    queue_.push_back(index);
  }
  work_ready_.notify_one();
}

const ChunkPipeline::Slot& ChunkPipeline::Front() {
  std::unique_lock lock(mutex_);
  work_done_.wait(lock, [this] { return done_[head_]; });
  return slots_[head_];
}

void ChunkPipeline::Pop() {
  head_ = (head_ + 1) % kWindow;
  --count_;
}

void ChunkPipeline::Clear() {
  std::unique_lock lock(mutex_);
  // Emptying the queue first leaves only busy workers to wait for; they still write into their
  // slots.
  queue_.clear();
  work_done_.wait(lock, [this] { return busy_ == 0; });
  head_ = 0;
  count_ = 0;
}

void ChunkPipeline::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const std::size_t index = queue_.front();
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    Slot& slot = slots_[index];
    slot.ok = slot.decoder.Decode(slot.input.data(), slot.size, slot.produced);
    lock.lock();
    --busy_;
    done_[index] = true;
    work_done_.notify_all();
  }
}

}  // namespace nv
