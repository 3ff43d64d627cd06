// SPDX-License-Identifier: GPL-3.0-or-later
// A file archive is inflated ahead on worker threads, a stream chunk by chunk: both must write the
// same bytes and raise the same events in the same order, whatever stops the restore.
#include <gtest/gtest.h>

#include <functional>

#include "tests/backup/archive_test_support.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 16384;
constexpr int kChunks = 12;  // more than the chunks read ahead at once

std::string ChunkText(int index) {
  std::string text;
  while (text.size() < kChunk)
    text += "chunk " + std::to_string(index) + " row " + std::to_string(text.size()) + ";";
  text.resize(kChunk);
  return text;
}

// Odd chunks are stored, even ones compressed.
std::string ChunkContent(int index) { return index % 2 ? Noise(kChunk, index) : ChunkText(index); }

struct Outcome {
  bool result = false;
  int error_code = 0;
  std::string out;
  std::vector<std::string> events;
  bool next_restored = false;
};

struct Case {
  const char* what;
  // Writes chunk `index` of big.bin; by default the chunk as the writer makes it.
  std::function<void(ArchiveBytes&, int index)> chunk;
  std::function<bool(std::int32_t bytes_done)> go_on;
  int error_code;
  std::size_t chunks_written;
};

void GoodChunk(ArchiveBytes& bytes, int index) {
  const std::string content = ChunkContent(index);
  index % 2 ? bytes.Stored(content) : bytes.Compressed(content);
}

class ChunkOrder : public ::testing::Test {
 protected:
  std::string Bytes(const Case& c) const {
    ArchiveBytes bytes;
    bytes.Header(kChunks * static_cast<std::int32_t>(kChunk) + 4, 2).Entry("/src/big.bin");
    bytes.Signature();
    for (int i = 0; i < kChunks; ++i) c.chunk ? c.chunk(bytes, i) : GoodChunk(bytes, i);
    return bytes.Int(0).File("/src/next.txt", "next").End().bytes();
  }

  Outcome Restore(const Case& c, bool from_stream) {
    fs::remove_all(tmp_.path() / "out");
    FakePlatform platform;
    SetUpArchivePlatform(platform);
    ScriptedDialogs dialogs;
    Outcome run;
    TBackupFile backup(platform, dialogs, [&run] { run.events.push_back("pump"); });
    backup.OnError = [&run](TBackupFile&, int code, const std::string&) {
      run.events.push_back("error " + std::to_string(code));
    };
    backup.OnProgress = [&](TBackupFile& sender, const std::string& file, TPercentage percent,
                            bool& go_on) {
      run.events.push_back(fs::path(file).filename().string() + " " +
                           std::to_string(sender.BytesDone()) + " " + std::to_string(percent));
      if (c.go_on && !c.go_on(sender.BytesDone())) go_on = false;
    };
    const std::string bytes = Bytes(c);
    std::istringstream stream(bytes);
    const fs::path file = tmp_.path() / "a.bck";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    if (from_stream) backup.SetRestoreStream(&stream);
    run.result = backup.Restore(from_stream ? ":STREAM" : file.string(),
                                (tmp_.path() / "out").string(), "", false);
    run.error_code = backup.ErrorCode();
    run.out = ReadWholeFile(tmp_.path() / "out/big.bin");
    run.next_restored = fs::exists(tmp_.path() / "out/next.txt");
    return run;
  }

  TempDir tmp_;
};

TEST_F(ChunkOrder, FileAndStreamWriteTheSameBytesAndEventsUntilTheyStop) {
  const Case cases[] = {
      {"whole", nullptr, nullptr, 0, kChunks},
      {"chunk 8 fails its checksum",
       [](ArchiveBytes& b, int i) {
         if (i != 8) return GoodChunk(b, i);
         std::string stream = Zlib(ChunkContent(8));
         stream.back() = static_cast<char>(stream.back() ^ 1);
         b.Int(static_cast<std::int32_t>(stream.size())).Raw(stream);
       },
       nullptr, kErrorCompression, 9},
      {"chunk 10 is cut short",
       [](ArchiveBytes& b, int i) {
         // Chunk 11 is missing: what follows is too short to finish chunk 10.
         if (i < 10) return GoodChunk(b, i);
         if (i == 10) b.Int(-static_cast<std::int32_t>(kChunk)).Raw(std::string(5, 'x'));
       },
       nullptr, kErrorReadFile, 10},
      {"chunk 4 is longer than the area",
       [](ArchiveBytes& b, int i) { i == 4 ? void(b.Int(20000)) : GoodChunk(b, i); }, nullptr,
       kErrorReadFile, 4},
      {"stop after chunk 3", nullptr,
       [](std::int32_t done) { return done < 4 * static_cast<std::int32_t>(kChunk); }, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome file = Restore(c, false);
    const Outcome stream = Restore(c, true);
    // A file whose data did not end cleanly is never put in place.
    std::string expected;
    for (std::size_t i = 0; i < c.chunks_written && c.chunks_written == kChunks; ++i)
      expected += ChunkContent(static_cast<int>(i));
    // Compared whole: a mismatch would print megabytes.
    EXPECT_TRUE(file.out == expected) << file.out.size() << " bytes written";
    EXPECT_EQ(file.error_code, c.error_code);
    EXPECT_EQ(file.result, c.error_code == 0 && !c.go_on);
    EXPECT_EQ(file.next_restored, file.result);
    EXPECT_TRUE(file.out == stream.out) << stream.out.size() << " bytes from the stream";
    EXPECT_EQ(file.result, stream.result);
    EXPECT_EQ(file.error_code, stream.error_code);
    EXPECT_EQ(file.next_restored, stream.next_restored);
    EXPECT_EQ(file.events, stream.events);
  }
}

}  // namespace
}  // namespace nv::test
