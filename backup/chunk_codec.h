// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "backup/format.h"

namespace nv {

// Turns one run of source bytes into one chunk: a zlib stream of its own when it fits in
// format::kChunkSize bytes, the bytes as they are otherwise. The compressor is reset between
// chunks, which gives the same bytes as a fresh one and keeps its memory for the next chunk.
class ChunkEncoder {
 public:
  // `level` is a zlib level (0..9, or Z_DEFAULT_COMPRESSION).
  explicit ChunkEncoder(int level);
  ~ChunkEncoder();
  ChunkEncoder(const ChunkEncoder&) = delete;
  ChunkEncoder& operator=(const ChunkEncoder&) = delete;

  // REQUIRES: 1 <= size <= format::kChunkSize.
  // The chunk's Length: > 0 when compressed (the stream is in output()), < 0 when the bytes are
  // to be stored as they are, 0 when the compressor failed.
  std::int32_t Encode(const std::uint8_t* input, std::size_t size);
  const std::uint8_t* output() const { return output_.data(); }

 private:
  z_stream stream_{};
  int level_;
  bool started_ = false;
  std::array<std::uint8_t, format::kChunkSize> output_{};
};

// Inflates one compressed chunk into an area of format::kChunkSize bytes.
class ChunkDecoder {
 public:
  ChunkDecoder();
  ~ChunkDecoder();
  ChunkDecoder(const ChunkDecoder&) = delete;
  ChunkDecoder& operator=(const ChunkDecoder&) = delete;

  // True when `input` is one whole zlib stream with a correct Adler-32 whose content fits the
  // output area. Either way output() holds the `produced` bytes the decompressor made.
  bool Decode(const std::uint8_t* input, std::size_t size, std::size_t& produced);
  const std::uint8_t* output() const { return output_.data(); }

 private:
  z_stream stream_{};
  bool started_ = false;
  std::array<std::uint8_t, format::kChunkSize> output_{};
};

}  // namespace nv
