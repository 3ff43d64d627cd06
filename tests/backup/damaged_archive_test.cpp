// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged archives end with the error or the exception meant for them, never out of bounds.
#include <gtest/gtest.h>

#include <climits>

#include "backup/archive_scanner.h"
#include "tests/backup/archive_test_support.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

// Builds archives piece by piece, damages them, restores them and compares what came of it with
// what that damage should give. A restore can fail by reporting a code through OnError or by
// throwing BackupException, so both are gathered with the result into one value that a single
// comparison checks. Damage met while a file's data is read gives a code; damage to the structure
// around it, or in data that is only passed over, gives an exception. After a table of single
// faults come cuts at every length and the archives kept on disk.
struct Outcome {
  bool result = false;
  int error_code = 0;
  std::string exception;  // empty when none left Restore
  bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this through the type's namespace when a comparison fails; without it a
// mismatch would print as raw bytes.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "{result " << o.result << ", code " << o.error_code << ", exception '"
             << o.exception << "'}";
}

class DamagedArchive : public ::testing::Test {
 protected:
  // Restores `bytes` into out/, files side by side; `skip` passes every entry over.
  Outcome Restore(const std::string& bytes, bool skip = false, bool from_stream = false,
                  bool full_path = false) {
    // Emptied each time, so that a file restored by an earlier case cannot pass for one of this
    // case.
    fs::remove_all(tmp_.path() / "out");
    Component c;
    c.RecordErrors();
    c.platform.application_data = "/home/mary";
    c.backup.SetRestoreFullPath(full_path);
    if (skip) c.backup.OnRestoreFile = [](TBackupFile&, std::string&, int, bool& r) { r = false; };
    // Answers a request for another volume with no; without a handler it would go to the dialogs.
    c.backup.OnNeedDisk = [](TBackupFile&, std::uint16_t, bool& go_on) { go_on = false; };
    std::istringstream stream(bytes);
    const fs::path file = tmp_.path() / "a.bck";
    // The unnamed stream is closed at the end of this statement, so the archive is complete on
    // disk before Restore opens it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    if (from_stream) c.backup.SetRestoreStream(&stream);
    Outcome outcome;
    try {
      outcome.result = c.backup.Restore(from_stream ? ":STREAM" : file.string(),
                                        (tmp_.path() / "out").string(), "", false);
    } catch (const BackupException& e) {
      outcome.exception = e.what();
    }
    outcome.error_code = c.backup.ErrorCode();
    // A code must have been reported exactly once, with the plain text for that code and no cause
    // added. When an exception was thrown, the handler's calls are not checked.
    if (outcome.error_code != 0 && outcome.exception.empty()) {
      EXPECT_EQ(c.errors.size(), 1u);
      if (!c.errors.empty()) {
        EXPECT_EQ(c.errors[0].second, BackupErrorText(outcome.error_code));
      }
    }
    return outcome;
  }
  std::string Out(const std::string& name) const {
    return ReadWholeFile(tmp_.path() / "out" / name);
  }

  TempDir tmp_;
};

// The first two are reported as codes; the last two are thrown, and the code then stays 0.
const Outcome kCannotReadFile{false, kErrorReadFile, ""};
const Outcome kCompressionError{false, kErrorCompression, ""};
const Outcome kCannotReadArchive{false, 0, "Cannot read archive."};
const Outcome kInvalidType{false, 0, "Invalid archive type."};

// Each row carries its own offset, as in "row 0;row 6;row 12;", so a piece restored at the wrong
// place would not match.
std::string Text(std::size_t size) {
  std::string text;
  while (text.size() < size) text += "row " + std::to_string(text.size()) + ";";
  text.resize(size);
  return text;
}

TEST_F(DamagedArchive, EndsWithTheErrorMeantForItsDamage) {
  const std::string stream = Zlib("hello hello hello");
  std::string bad_adler = stream;
  // The last four bytes of a zlib stream are its Adler-32, so the data still inflates and only the
  // check at the end fails.
  bad_adler.back() = static_cast<char>(bad_adler.back() ^ 0x55);
  // Repeated letters shrink to a few bytes, so the length in the archive is acceptable and the
  // excess over 16384 shows only while inflating.
  const std::string too_long = Zlib(std::string(20000, 'z'));
  struct Case {
    const char* what;
    ArchiveBytes bytes;
    bool skip;
    Outcome expected;
  };
  // Gives an archive open just where chunks begin, and each case adds its own. A chunk starts with
  // its length: above 0 for a zlib stream, below 0 for stored bytes, and 0 ends the file.
  auto entry = [](const std::string& name = "/src/a.txt") {
    return ArchiveBytes().Header(100, 1).Entry(name).Signature();
  };
  // 16385 is one above the largest chunk, tried with either sign. INT_MIN has no positive
  // counterpart in 32 bits, so negating it before the range check would overflow. The missing
  // volume is the one case with neither code nor exception: the handler refuses the disk, and the
  // restore just ends.
  const Case cases[] = {
      {"chunk length above the chunk size",
       entry().Int(16385).Raw(std::string(16385, 'x')).Int(0).End(), false, kCannotReadFile},
      {"stored length above the chunk size",
       entry().Int(-16385).Raw(std::string(16385, 'x')).Int(0).End(), false, kCannotReadFile},
      {"most negative length", entry().Int(INT_MIN).Int(0).End(), false, kCannotReadFile},
      {"length above the chunk size, skipped",
       entry().Int(16385).Raw(std::string(16385, 'x')).Int(0).End(), true, kCannotReadArchive},
      {"stream inflating past the chunk size",
       entry().Int(static_cast<std::int32_t>(too_long.size())).Raw(too_long).Int(0).End(), false,
       kCompressionError},
      {"bad adler-32",
       entry().Int(static_cast<std::int32_t>(bad_adler.size())).Raw(bad_adler).Int(0).End(), false,
       kCompressionError},
      {"garbage stream", entry().Int(8).Raw("garbage!").Int(0).End(), false, kCompressionError},
      {"payload cut short", entry().Int(100).Raw("short").Int(0), false, kCannotReadFile},
      {"missing signature", ArchiveBytes().Header(0, 1).Entry("/src/a.txt").Raw("EC3").Int(0).End(),
       false, kCannotReadFile},
      {"missing signature, skipped",
       ArchiveBytes().Header(0, 1).Entry("/src/a.txt").Raw("EC2X").Int(0).End(), true,
       kInvalidType},
      {"no header", ArchiveBytes().Raw("\1\0"), false, kCannotReadArchive},
      {"negative title length", ArchiveBytes().Int(-5).Int(0).Int(0).End(), false,
       kCannotReadArchive},
      {"title longer than the file", ArchiveBytes().Int(1000).Raw("abc"), false,
       kCannotReadArchive},
      {"absurd name length", ArchiveBytes().Header(0, 1).Int(INT_MAX).Raw("abc"), false,
       kCannotReadArchive},
      {"name longer than the file", ArchiveBytes().Header(0, 1).Int(100).Raw("abc"), false,
       kCannotReadArchive},
      {"negative name lengths up to the end",
       ArchiveBytes().Header(0, 1).Int(-1).Int(-100).Int(INT_MIN), false, kCannotReadArchive},
      {"missing end marker", ArchiveBytes().Header(5, 1).File("/src/a.txt", "abcde"), false,
       kCannotReadArchive},
      {"end inside a date", ArchiveBytes().Header(5, 1).Name("/src/a.txt").Raw("\1\2"), false,
       kCannotReadArchive},
      {"volume record without digits", ArchiveBytes().Header(0, 1).Name("NEXT:DISK/.."), false,
       kCannotReadArchive},
      {"volume record for a missing volume", ArchiveBytes().Header(0, 1).Name("NEXT:DISK002"),
       false, Outcome{false, 0, ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Restore(c.bytes.bytes(), c.skip), c.expected) << c.what;
  }
}

TEST_F(DamagedArchive, ChunkInflatingPastItsAreaWritesNothing) {
  const std::string too_long = Zlib(std::string(20000, 'z'));
  EXPECT_EQ(Restore(ArchiveBytes()
                        .Header(100, 1)
                        .Entry("/src/a.txt")
                        .Signature()
                        .Int(static_cast<std::int32_t>(too_long.size()))
                        .Raw(too_long)
                        .Int(0)
                        .End()
                        .bytes()),
            kCompressionError);
  // The code alone would not tell whether a first part of the 20000 bytes had already become a
  // file.
  EXPECT_FALSE(fs::exists(tmp_.path() / "out/a.txt"));
}

TEST_F(DamagedArchive, NegativeNameLengthsAreIgnored) {
  // Both numbers stand where the length of a name is due; each is passed over and the next number
  // is tried. In the table above such a run reaches the end of the file and is an error.
  const Outcome outcome =
      Restore(ArchiveBytes().Header(3, 1).Int(-1).Int(-7).File("/src/a.txt", "abc").End().bytes());
  EXPECT_EQ(outcome, (Outcome{true, 0, ""}));
  EXPECT_EQ(Out("a.txt"), "abc");
}

TEST_F(DamagedArchive, VolumeRecordInAStreamIsDamage) {
  // The same bytes read from a file ask for the next disk; a stream has no further volume, so the
  // record itself is the damage.
  EXPECT_EQ(Restore(ArchiveBytes().Header(0, 1).Name("NEXT:DISK002").bytes(), false, true),
            kCannotReadArchive);
}

TEST_F(DamagedArchive, TruncationAnywhereNeverSucceeds) {
  const std::string good = ArchiveBytes()
                               .Header(400, 3)
                               .File("/src/a.txt", "")
                               .File("/src/b.txt", Text(300))
                               .Entry("/src/c.bin")
                               .Signature()
                               .Stored(Noise(100))
                               .Int(0)
                               .End()
                               .bytes();
  // Restored from a file, and passed over in a stream.
  for (bool skip : {false, true}) {
    // The whole archive has to succeed first, or the failures below would prove nothing about the
    // cuts.
    ASSERT_EQ(Restore(good, skip, skip), (Outcome{true, 0, ""}));
    // Starts with an empty archive and ends with one that lacks only its last byte.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
      const Outcome outcome = Restore(good.substr(0, cut), skip, skip);
      EXPECT_FALSE(outcome.result) << cut;
      // Where the cut falls decides between code and exception, so either will do, but a code must
      // be the one for reading: a chunk cut short may not be reported as a compression error.
      EXPECT_TRUE(outcome.error_code == kErrorReadFile || !outcome.exception.empty())
          << cut << " " << outcome;
    }
  }
}

// Every archive that ever upset the reader is kept as a fixture; none may be restored whole, and
// none may put a file outside the target folder.
TEST_F(DamagedArchive, KeptFixturesEndCleanly) {
  const fs::path folder = NV_FIXTURES_DIR;
  const std::string described = ReadWholeFile(folder / "README.md");
  int seen = 0;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (item.path().extension() != ".bck") continue;
    ++seen;
    const std::string name = item.path().filename().string();
    // A fixture added without its name in backquotes in the README fails here.
    EXPECT_NE(described.find("`" + name + "`"), std::string::npos) << name << " is not described";
    // Whole in its format, that one is unsafe only for its names.
    const bool whole = name.starts_with("good_") || name == "parent_components.bck";
    EXPECT_EQ(static_cast<bool>(ArchiveScanner({}).ScanFile(item.path().string())), whole) << name;
    // Moved into profiles, the names of some good ones lie outside Skype's data and are
    // refused; side by side they restore whole.
    for (bool full_path : {true, false}) {
      const Outcome outcome = Restore(ReadWholeFile(item.path()), false, false, full_path);
      // Two pairings are held to a result: good archives side by side must succeed, and the others
      // with full paths must fail. The remaining two may end either way, but the check of where
      // files were written runs for all four.
      if (full_path != name.starts_with("good_")) {
        EXPECT_EQ(outcome.result, name.starts_with("good_")) << name << " " << outcome;
      }
      // The walk starts one level above "out", so a file that climbed out of the target folder and
      // landed beside it is found.
      for (const auto& written : fs::recursive_directory_iterator(tmp_.path()))
        EXPECT_TRUE(written.path() == tmp_.path() / "a.bck" ||
                    written.path().string().starts_with((tmp_.path() / "out").string()))
            << name << " wrote " << written.path();
    }
  }
  // A folder without archives would pass the loop with nothing checked.
  EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace nv::test
