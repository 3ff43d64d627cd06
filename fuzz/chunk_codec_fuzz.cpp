// SPDX-License-Identifier: GPL-3.0-or-later
// The chunk codec against zlib itself: whatever the input, decoding must give what zlib gives
// (success, and the bytes made) but for streams libdeflate alone can read, and every chunk the
// encoder makes must inflate with zlib to its source.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "backup/chunk_codec.h"
#include "backup/format.h"

namespace {

bool ZlibDecode(const std::uint8_t* input, std::size_t size, std::uint8_t* output,
                std::size_t& produced) {
  z_stream stream{};
  if (inflateInit2(&stream, 15) != Z_OK) std::abort();
  stream.next_in = const_cast<Bytef*>(input);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = output;
  stream.avail_out = static_cast<uInt>(nv::format::kChunkSize);
  const int rc = inflate(&stream, Z_NO_FLUSH);
  produced = nv::format::kChunkSize - stream.avail_out;
  inflateEnd(&stream);
  return rc == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > nv::format::kChunkSize) return 0;
  static std::array<std::uint8_t, nv::format::kChunkSize> ours;
  static std::array<std::uint8_t, nv::format::kChunkSize> theirs;
  static nv::ChunkDecoder decoder;

  std::size_t our_size = 0;
  std::size_t their_size = 0;
  const bool our_ok = decoder.Decode(data, size, ours.data(), our_size);
  const bool their_ok = ZlibDecode(data, size, theirs.data(), their_size);
  // libdeflate accepts a few streams that zlib calls damaged although they decode to content
  // with a correct Adler-32 (a Huffman table with an unused code, found by this target); the
  // writer never makes such streams, and their content is intact, so only that direction may
  // differ. Everything libdeflate refuses gets zlib's answer, bytes included.
  if (!our_ok && their_ok) std::abort();
  if (our_ok == their_ok &&
      (our_size != their_size || std::memcmp(ours.data(), theirs.data(), our_size) != 0))
    std::abort();

  // The input as the source of a chunk, at the level its first byte picks.
  static const int kLevels[] = {0, 1, 6, 9};
  nv::ChunkEncoder encoder(kLevels[data[0] % 4]);
  std::array<std::uint8_t, nv::format::kChunkSize> chunk;
  const std::int32_t length = encoder.Encode(data, size, chunk.data());
  if (length == 0) std::abort();
  if (length > 0) {
    if (!ZlibDecode(chunk.data(), static_cast<std::size_t>(length), theirs.data(), their_size) ||
        their_size != size || std::memcmp(theirs.data(), data, size) != 0)
      std::abort();
  } else if (static_cast<std::size_t>(-length) != size) {
    std::abort();
  }
  return 0;
}
