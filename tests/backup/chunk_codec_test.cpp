// SPDX-License-Identifier: GPL-3.0-or-later
// The chunk codec against zlib itself, with the inputs its fuzz target found kept as cases (the
// fuzz script also starts from them, in fuzz/corpus/chunk_codec_fuzz): a chunk decodes to what
// zlib makes of it but for the streams that only libdeflate reads and whose content checks out,
// and every chunk the encoder makes inflates with zlib to its source.
#include "backup/chunk_codec.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "backup/format.h"

namespace nv::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// "hello hello hello chat message " 40 times, compressed with a Huffman table that has a code no
// symbol uses: zlib calls it damaged after 817 bytes, libdeflate reads it whole and its Adler-32
// is right. The fuzz target once stopped on it (fuzz/corpus/chunk_codec_fuzz/unused-huffman-code).
const Bytes kUnusedHuffmanCode = {0x78, 0x9c, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x57, 0xc8, 0x40, 0x22,
                                  0x93, 0x33, 0x12, 0x4b, 0x14, 0x72, 0x53, 0x8b, 0x8b, 0x13, 0xd3,
                                  0x53, 0x51, 0x24, 0x46, 0xa5, 0x47, 0xa5, 0x47, 0xa5, 0xc7, 0xa5,
                                  0x87, 0x84, 0x34, 0x00, 0xf8, 0x1d, 0xc7, 0x38};
// The byte that makes the unused code; with it as zlib wrote it, the stream is an ordinary one.
constexpr std::size_t kUnusedCodeAt = 31;
constexpr std::uint8_t kUsualByte = 0x47;

std::string Text() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "hello hello hello chat message ";
  return text;
}

struct Decoded {
  bool ok = false;
  std::string bytes;
};

Decoded ZlibDecode(const Bytes& input) {
  std::array<std::uint8_t, format::kChunkSize> output{};
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, 15), Z_OK);
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = output.data();
  stream.avail_out = static_cast<uInt>(output.size());
  const int rc = inflate(&stream, Z_NO_FLUSH);
  const std::size_t produced = output.size() - stream.avail_out;
  inflateEnd(&stream);
  return {rc == Z_STREAM_END, std::string(output.begin(), output.begin() + produced)};
}

Decoded OurDecode(const Bytes& input) {
  std::array<std::uint8_t, format::kChunkSize> output{};
  std::size_t produced = 0;
  ChunkDecoder decoder;
  const bool ok = decoder.Decode(input.data(), input.size(), output.data(), produced);
  return {ok, std::string(output.begin(), output.begin() + produced)};
}

Bytes Usual() {
  Bytes usual = kUnusedHuffmanCode;
  usual[kUnusedCodeAt] = kUsualByte;
  return usual;
}

Bytes CutShort() {
  const Bytes usual = Usual();
  return Bytes(usual.begin(), usual.begin() + 30);
}

Bytes BadAdler() {
  Bytes bad = Usual();
  bad.back() ^= 1;
  return bad;
}

TEST(ChunkCodec, DecodesAsZlibDoesButForStreamsOnlyLibdeflateReadsWhole) {
  struct Case {
    const char* what;
    Bytes input;
    bool ok;
    bool as_zlib;  // the bytes and the answer are zlib's
  };
  const Case cases[] = {
      {"a whole stream", Usual(), true, true},
      {"an unused Huffman code, found by the fuzz target", kUnusedHuffmanCode, true, false},
      {"a stream cut short", CutShort(), false, true},
      {"a wrong Adler-32", BadAdler(), false, true},
      {"no zlib header", Bytes{'p', 'l', 'a', 'i', 'n'}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded ours = OurDecode(c.input);
    EXPECT_EQ(ours.ok, c.ok);
    const Decoded theirs = ZlibDecode(c.input);
    if (c.as_zlib) {
      EXPECT_EQ(ours.ok, theirs.ok);
      EXPECT_EQ(ours.bytes, theirs.bytes);
    } else {
      EXPECT_FALSE(theirs.ok) << "zlib reads this one itself now";
      EXPECT_EQ(ours.bytes, Text());
    }
    // The input as the source of a chunk: zlib inflates every chunk made to its source.
    for (const int level : {0, 1, 6, 9}) {
      SCOPED_TRACE(level);
      std::array<std::uint8_t, format::kChunkSize> chunk{};
      const std::int32_t length =
          ChunkEncoder(level).Encode(c.input.data(), c.input.size(), chunk.data());
      ASSERT_NE(length, 0);
      const std::string source(c.input.begin(), c.input.end());
      if (length < 0) {
        EXPECT_EQ(static_cast<std::size_t>(-length), c.input.size());
        continue;
      }
      const Decoded back = ZlibDecode(Bytes(chunk.begin(), chunk.begin() + length));
      EXPECT_TRUE(back.ok);
      EXPECT_EQ(back.bytes, source);
    }
  }
  EXPECT_EQ(ZlibDecode(Usual()).bytes, Text());
}

// Bytes as even as random ones are stored as they are without a try; bytes just as even but
// with repeats in them, or uneven, still shrink.
TEST(ChunkCodec, StoresOnlyBytesThatCannotShrink) {
  std::mt19937 random(7);
  const auto random_bytes = [&](std::size_t size) {
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
  };
  const auto repeated = [](const Bytes& part, int times) {
    Bytes bytes;
    for (int i = 0; i < times; ++i) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
  };
  Bytes random_then_zeros = random_bytes(format::kChunkSize - 1024);
  random_then_zeros.resize(format::kChunkSize);
  const std::string sentence = Text();
  const Bytes text = repeated(Bytes(sentence.begin(), sentence.end()), 14);
  struct Case {
    const char* what;
    Bytes input;
    bool stored;
  };
  const std::vector<Case> cases = {
      {"random bytes", random_bytes(format::kChunkSize), true},
      {"8 KiB of random bytes twice", repeated(random_bytes(8192), 2), false},
      {"1 KiB of random bytes 16 times", repeated(random_bytes(1024), 16), false},
      {"random bytes, then 1 KiB of zeros", random_then_zeros, false},
      {"text", Bytes(text.begin(), text.begin() + format::kChunkSize), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<std::uint8_t, format::kChunkSize> chunk{};
    const std::int32_t length =
        ChunkEncoder(1).Encode(c.input.data(), c.input.size(), chunk.data());
    if (c.stored) {
      EXPECT_EQ(length, -static_cast<std::int32_t>(c.input.size()));
      continue;
    }
    ASSERT_GT(length, 0);
    EXPECT_LT(static_cast<std::size_t>(length), c.input.size());
    const Decoded back = ZlibDecode(Bytes(chunk.begin(), chunk.begin() + length));
    EXPECT_EQ(back.bytes, std::string(c.input.begin(), c.input.end()));
  }
}

}  // namespace
}  // namespace nv::test
