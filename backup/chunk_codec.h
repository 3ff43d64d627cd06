// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "backup/format.h"

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace nv {

// Turns one run of source bytes into one chunk: a zlib stream of its own when it fits in
// format::kChunkSize bytes, the bytes as they are otherwise. Whole chunks are compressed at once,
// for which a whole-buffer codec is about twice as fast as a streaming one. One encoder per
// thread.
class ChunkEncoder {
 public:
  // `level` is a zlib level (0..9): none, fastest (1), default (6), max (9).
  explicit ChunkEncoder(int level);
  ~ChunkEncoder();
  ChunkEncoder(const ChunkEncoder&) = delete;
  ChunkEncoder& operator=(const ChunkEncoder&) = delete;

  // REQUIRES: 1 <= size <= format::kChunkSize; `output` has format::kChunkSize bytes.
  // The chunk's Length: > 0 when compressed (the stream is in `output`), < 0 when the bytes are
  // to be stored as they are, 0 when the compressor failed.
  std::int32_t Encode(const std::uint8_t* input, std::size_t size, std::uint8_t* output);

 private:
  libdeflate_compressor* compressor_ = nullptr;
};

// Inflates one compressed chunk. Damaged chunks are decoded again by zlib, so what a damaged
// archive yields (the bytes made before the damage) stays what it always was. One decoder per
// thread.
class ChunkDecoder {
 public:
  ChunkDecoder();
  ~ChunkDecoder();
  ChunkDecoder(const ChunkDecoder&) = delete;
  ChunkDecoder& operator=(const ChunkDecoder&) = delete;

  // REQUIRES: `output` has format::kChunkSize bytes.
  // True when `input` is one whole zlib stream with a correct Adler-32 whose content fits the
  // output area. Either way `output` holds the `produced` bytes the decompressor made.
  bool Decode(const std::uint8_t* input, std::size_t size, std::uint8_t* output,
              std::size_t& produced);

 private:
  bool DecodeWithZlib(const std::uint8_t* input, std::size_t size, std::uint8_t* output,
                      std::size_t& produced);

  libdeflate_decompressor* decompressor_ = nullptr;
  z_stream stream_{};
  bool started_ = false;
};

}  // namespace nv
