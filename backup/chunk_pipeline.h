// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "backup/chunk_codec.h"
#include "backup/format.h"

namespace nv {

// Inflates the chunks of a data section on worker threads while the caller reads the next ones,
// and hands them back in the order they were read. At most kWindow chunks are in flight.
class ChunkPipeline {
 public:
  static constexpr std::size_t kWindow = 8;

  // One chunk: its payload and, once done, what it stands for.
  struct Slot {
    std::array<std::uint8_t, format::kChunkSize> input{};
    std::size_t size = 0;
    bool compressed = false;
    // Valid once handed back by Front().
    bool ok = true;
    std::size_t produced = 0;
    ChunkDecoder decoder;

    // The chunk's bytes, as Decode left them for a compressed chunk.
    const std::uint8_t* content() const { return compressed ? decoder.output() : input.data(); }
    std::size_t content_size() const { return compressed ? produced : size; }
  };

  // REQUIRES: workers >= 1. Throws std::system_error when a thread cannot be started.
  explicit ChunkPipeline(unsigned workers);
  ~ChunkPipeline();
  ChunkPipeline(const ChunkPipeline&) = delete;
  ChunkPipeline& operator=(const ChunkPipeline&) = delete;

  bool Full() const { return count_ == kWindow; }
  bool Empty() const { return count_ == 0; }

  // REQUIRES: !Full(). The slot the next chunk's payload is read into; it joins the pipeline only
  // through Submit().
  Slot& Next() { return slots_[(head_ + count_) % kWindow]; }
  // REQUIRES: Next()'s input, size and compressed are set.
  void Submit();
  // REQUIRES: !Empty(). Waits until the oldest chunk is done and returns it.
  const Slot& Front();
  // REQUIRES: !Empty(). Drops the oldest chunk.
  void Pop();
  // Waits for the chunks being inflated and drops all of them.
  void Clear();

 private:
  void Work();
  void Stop();

  std::array<Slot, kWindow> slots_;
  std::array<bool, kWindow> done_{};
  std::size_t head_ = 0;   // caller's side only
  std::size_t count_ = 0;  // caller's side only
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::deque<std::size_t> queue_;  // slots waiting for a worker
  std::size_t busy_ = 0;           // slots being inflated
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace nv
