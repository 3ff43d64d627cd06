// SPDX-License-Identifier: GPL-3.0-or-later
// Byte-level checks of archives the writer makes.
#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "tests/backup/archive_test_support.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

// Each test writes files with a fixed date, packs them through the component and compares the
// archive with bytes put together by hand. An archive is a header (title length, title, total
// size, file count), then the entries, then a zero. An entry is a name length, name, date and data
// section; the section is the signature "EC2" with a zero byte, chunks that each follow their
// length, and a zero.
class ArchiveLayout : public ::testing::Test {
 protected:
  // The fixed date makes the date field of each entry predictable.
  fs::path File(const std::string& name, const std::string& content) {
    const fs::path path = tmp_.WriteFile(name, content);
    EXPECT_TRUE(SetFileDosDateTime(path.string(), kMarch2008));
    return path;
  }
  // Returns the whole archive as bytes. Each call writes to the same out.bck, so a test can pack
  // several times in a row.
  std::string Backup(const std::vector<std::string>& list) {
    const fs::path archive = tmp_.path() / "out.bck";
    EXPECT_TRUE(c_.backup.Backup(list, archive.string()));
    return ReadWholeFile(archive);
  }
  // Declared before the component, so the folder is removed only after the component is gone.
  TempDir tmp_;
  Component c_;
};

TEST_F(ArchiveLayout, WorkedExampleOfTwoFilesComesOutByteForByte) {
  // Pad the folder so both stored names are 64 bytes long, as in the worked example.
  const std::size_t pad = 64 - tmp_.path().string().size() - 1 - std::string("/shared.xml").size();
  // A folder path that is too long makes the unsigned subtraction wrap to a huge number, which the
  // upper bound catches. A 12-byte path gives 64 - 12 - 1 - 11 = 40, the longest padding taken.
  if (pad < 1 || pad > 40) GTEST_SKIP() << "temporary folder path too long";
  const std::string folder(pad, 'p');
  std::string xml;
  for (int i = 0; xml.size() < 1000; ++i) xml += "<item id=\"" + std::to_string(i) + "\"/>\n";
  xml.resize(1000);
  const std::string lck = File(folder + kPathDelimiter + "shared.lck", "").string();
  const std::string xml_path = File(folder + kPathDelimiter + "shared.xml", xml).string();
  // The literal 64 in the expected bytes and the offsets 168 and 172 depend on this length.
  ASSERT_EQ(lck.size(), 64u);

  const std::string bytes = Backup({lck, xml_path});

  // The high half, 0x386F, holds year 28 after 1980, month 3 and day 15; the low half, 0x73C0,
  // holds 14:30:00. The low byte is stored first.
  EXPECT_EQ(Le32(kMarch2008), "\xC0\x73\x6F\x38");
  // The header takes 12 bytes, the empty file 80 and the second entry up to its signature 76,
  // together 168. The empty file has no chunk: its signature is followed directly by the closing
  // zero. The explicit length 4 keeps the zero byte of the signature in the string.
  const std::string expected = Le32(0) + Le32(1000) + Le32(2) + Le32(64) + lck + Le32(kMarch2008) +
                               std::string("EC2\0", 4) + Le32(0) + Le32(64) + xml_path +
                               Le32(kMarch2008) + std::string("EC2\0", 4);
  ASSERT_EQ(bytes.substr(0, 168), expected);
  const std::int32_t length = ReadLe32(bytes, 168);
  ASSERT_GT(length, 0);
  ASSERT_LT(length, 1000);
  // The last 8 bytes are two zeros of 4 bytes, one closing the data section and one closing the
  // archive.
  ASSERT_EQ(bytes.size(), 172u + static_cast<std::size_t>(length) + 8u);
  // zlib may compress differently from one version to another, so the unpacked content is compared
  // and not the stream.
  EXPECT_EQ(Inflate(bytes.substr(172, static_cast<std::size_t>(length)), 1000), xml);
  EXPECT_EQ(bytes.substr(172 + static_cast<std::size_t>(length)), Le32(0) + Le32(0));
}

TEST_F(ArchiveLayout, ArchiveOfNoFilesIsSixteenZeroBytes) {
  // Four zero fields: title length, total size, file count and the end of the entries.
  EXPECT_EQ(Backup({}), std::string(16, '\0'));
}

TEST_F(ArchiveLayout, TitleGoesIntoTheHeader) {
  c_.backup.SetBackupTitle("week 12");
  // The 7 counts the title's bytes, and the three fields after it stay zero.
  EXPECT_EQ(Backup({}), Le32(7) + "week 12" + std::string(12, '\0'));
}

TEST_F(ArchiveLayout, ChunksCoverSixteenKibibyteRunsAndIncompressibleRunsAreStored) {
  struct Case {
    TCompressionLevel level;
    std::string content;
    std::vector<std::int32_t> lengths;  // 1 = any compressed length, else the exact Length
  };
  std::string text;
  while (text.size() < 40000) text += "main.db row " + std::to_string(text.size()) + "\n";
  // 40000 bytes make three runs: 16384, 16384 and 7232.
  text.resize(40000);
  const Case cases[] = {
      {clFastest, Noise(16384), {-16384}},
      {clFastest, text, {1, 1, 1}},
      {clMax, text + Noise(100), {1, 1, 1}},
      // A full run never fits as a stream of stored blocks; a short last one may.
      {clNone, text, {-16384, -16384, 1}},
  };
  for (const Case& c : cases) {
    c_.backup.SetCompressionLevel(c.level);
    const std::string path = File("data.bin", c.content).string();
    const std::string bytes = Backup({path});
    // Skips the header without a title, the name length, the name and the date, so it points at
    // the signature.
    std::size_t at = 12 + 4 + path.size() + 4;
    const auto chunks = ReadSection(bytes, at);
    ASSERT_EQ(chunks.size(), c.lengths.size()) << c.level;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      if (c.lengths[i] == 1) {
        EXPECT_GT(chunks[i].length, 0) << c.level << " chunk " << i;
      } else {
        // A negative length marks a run stored as it is, so -16384 is a full run that did not
        // shrink.
        EXPECT_EQ(chunks[i].length, c.lengths[i]) << c.level << " chunk " << i;
      }
      EXPECT_EQ(chunks[i].content.size(),
                std::min<std::size_t>(16384, c.content.size() - i * 16384));
    }
    EXPECT_EQ(Joined(chunks), c.content);
    // Only the end of the archive may follow the single entry.
    EXPECT_EQ(bytes.substr(at), Le32(0));
  }
}

TEST_F(ArchiveLayout, FileIdListIsTheFirstEntryWithOneLinePerFile) {
  const std::string a = File("a.txt", "alpha").string();
  const std::string b = File("b.txt", "").string();
  c_.backup.SetSaveFileID(true);
  std::string list_file;
  // Keeps the first name reported, which is the list's own temporary file because the list is
  // packed first.
  c_.backup.OnProgress = [&](TBackupFile&, const std::string& name, TPercentage, bool&) {
    if (list_file.empty()) list_file = name;
  };
  const std::string bytes = Backup({a, b});

  // One line per file: path, tab, packed date, "=", size and a line end of two characters.
  const std::string list = a + "\t" + std::to_string(kMarch2008) + "=5\r\n" + b + "\t" +
                           std::to_string(kMarch2008) + "=0\r\n";
  // The total covers the list as well as the 5 bytes of "alpha", but the file count below leaves
  // the list out.
  EXPECT_EQ(ReadLe32(bytes, 4), static_cast<std::int32_t>(5 + list.size()));
  EXPECT_EQ(ReadLe32(bytes, 8), 2);
  EXPECT_EQ(bytes.substr(12, 13), Le32(9) + "FILE:LIST");
  // Header, then the list's name with its length (4 + 9), then its date.
  std::size_t at = 12 + 13 + 4;
  EXPECT_EQ(Joined(ReadSection(bytes, at)), list);
  EXPECT_EQ(bytes.substr(at, 4 + a.size()), Le32(static_cast<std::int32_t>(a.size())) + a);
  // The list was kept in a temporary "FID" file, which is gone afterwards.
  EXPECT_TRUE(list_file.starts_with(TemporaryFolder() + kPathDelimiter + "FID")) << list_file;
  EXPECT_FALSE(fs::exists(list_file));
}

TEST_F(ArchiveLayout, VolumesSplitAtChunkBoundariesAndContinueWithADataSection) {
  const std::string content = Noise(100000);
  const std::string path = File("big.bin", content).string();
  // Three full stored chunks with their lengths take 3 * 16388 = 49164 bytes, so a fourth cannot
  // fit. The 100000 bytes make seven chunks, which need three volumes.
  c_.backup.SetMaxSize(50000);
  std::vector<int> disks;
  c_.backup.OnNeedDisk = [&](TBackupFile&, std::uint16_t disk, bool&) { disks.push_back(disk); };
  const fs::path archive = tmp_.path() / "split.bck";
  ASSERT_TRUE(c_.backup.Backup({path}, archive.string()));

  EXPECT_EQ(disks, (std::vector<int>{2, 3}));
  const std::string first = ReadWholeFile(archive);
  const std::string second = ReadWholeFile(tmp_.path() / "split.002");
  const std::string third = ReadWholeFile(tmp_.path() / "split.003");
  for (const std::string* volume : {&first, &second, &third}) EXPECT_LE(volume->size(), 50000u);
  std::size_t at = 12 + 4 + path.size() + 4;
  std::string joined = Joined(ReadSection(first, at));
  // The marker stands where the next name length would be: 12 is the length of "NEXT:DISK002".
  EXPECT_EQ(first.substr(at), Le32(12) + "NEXT:DISK002");
  EXPECT_EQ(joined.size() % 16384, 0u);
  // A later volume has no header or name; it starts directly with the signature of the continued
  // data.
  at = 0;
  joined += Joined(ReadSection(second, at));
  EXPECT_EQ(second.substr(at), Le32(12) + "NEXT:DISK003");
  at = 0;
  joined += Joined(ReadSection(third, at));
  // Only the last volume ends with the zero that closes the archive.
  EXPECT_EQ(third.substr(at), Le32(0));
  EXPECT_EQ(joined, content);
}

}  // namespace
}  // namespace nv::test
