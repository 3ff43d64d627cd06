// SPDX-License-Identifier: GPL-3.0-or-later
#include "backup/chunk_codec.h"

#include <libdeflate.h>

#include <array>
#include <cmath>
#include <numbers>

namespace nv {

namespace {

// The bits per byte of `size` bytes by their counts alone (order-0 entropy), times `size`.
double EntropyBits(const std::uint8_t* input, std::size_t size) {
  std::array<std::uint32_t, 256> counts{};
  for (std::size_t i = 0; i < size; ++i) ++counts[input[i]];
  double bits = 0;
  for (const std::uint32_t count : counts)
    if (count != 0) bits -= count * std::log2(static_cast<double>(count) / size);
  return bits;
}

// Bytes as even as random ones (compressed or enciphered data, pictures) cannot shrink to fit a
// chunk: deflate's codes gain nothing on them, and a repeat inside them would make them less
// even. The compressor is not tried on them, which costs as much as compressing text. A chunk's
// first KiB rules out most other data at once.
bool CannotShrink(const std::uint8_t* input, std::size_t size) {
  constexpr std::size_t kSample = 1024;
  if (size < 4 * kSample) return false;
  // What n random bytes measure on average (8 bits less the bias of counting), less a margin of
  // three standard deviations at a whole chunk.
  const auto random_bits = [](std::size_t n) {
    return 8.0 * n - 255.0 / (2.0 * std::numbers::ln2);
  };
  if (EntropyBits(input, kSample) < random_bits(kSample) - 0.1 * kSample) return false;
  return EntropyBits(input, size) >= random_bits(size) - 0.003 * size;
}

}  // namespace

ChunkEncoder::ChunkEncoder(int level) : compressor_(libdeflate_alloc_compressor(level)) {}

ChunkEncoder::~ChunkEncoder() { libdeflate_free_compressor(compressor_); }

std::int32_t ChunkEncoder::Encode(const std::uint8_t* input, std::size_t size,
                                  std::uint8_t* output) {
  if (compressor_ == nullptr) return 0;
  if (CannotShrink(input, size)) return -static_cast<std::int32_t>(size);
  const std::size_t written =
      libdeflate_zlib_compress(compressor_, input, size, output, format::kChunkSize);
  // Nothing written: the stream would not fit in a chunk.
  if (written == 0) return -static_cast<std::int32_t>(size);
  return static_cast<std::int32_t>(written);
}

ChunkDecoder::ChunkDecoder() : decompressor_(libdeflate_alloc_decompressor()) {}

ChunkDecoder::~ChunkDecoder() {
  libdeflate_free_decompressor(decompressor_);
  if (started_) inflateEnd(&stream_);
}

bool ChunkDecoder::Decode(const std::uint8_t* input, std::size_t size, std::uint8_t* output,
                          std::size_t& produced) {
  if (decompressor_ != nullptr &&
      libdeflate_zlib_decompress(decompressor_, input, size, output, format::kChunkSize,
                                 &produced) == LIBDEFLATE_SUCCESS)
    return true;
  return DecodeWithZlib(input, size, output, produced);
}

bool ChunkDecoder::DecodeWithZlib(const std::uint8_t* input, std::size_t size, std::uint8_t* output,
                                  std::size_t& produced) {
  produced = 0;
  if (!started_) {
    if (inflateInit2(&stream_, 15) != Z_OK) return false;
    started_ = true;
  } else if (inflateReset(&stream_) != Z_OK) {
    return false;
  }
  stream_.next_in = const_cast<Bytef*>(input);
  stream_.avail_in = static_cast<uInt>(size);
  stream_.next_out = output;
  stream_.avail_out = static_cast<uInt>(format::kChunkSize);
  const int rc = inflate(&stream_, Z_NO_FLUSH);
  produced = format::kChunkSize - stream_.avail_out;
  // Anything but a finished stream is damage: a stream that wants more room than one chunk, or
  // more input than its Length gave, was never written by the writer.
  return rc == Z_STREAM_END;
}

}  // namespace nv
