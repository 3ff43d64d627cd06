// SPDX-License-Identifier: GPL-3.0-or-later
// Backup and Restore meeting faults of the file system, through the file system with faults (so
// on every system and without root): nothing half-written is left under a name, what was there
// stays, and the error gives the file and the system's reason on its second line.
// backup_safety_test.cpp fills a real disk too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/backup/archive_test_support.h"
#include "tests/support/faulty_file_system.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;
using Op = FaultyFileSystem::Op;

// Makes one chosen file operation fail while a Component backs up or restores in a temporary
// folder, then checks what is left on disk. Each test plants its files first, declares a
// FaultyFileSystem, arms it with Fail for one operation, file name and error, and then runs Backup
// or Restore. A failure reaches the caller either as a false result with one recorded error or,
// when a source file cannot be opened, as a BackupException.
constexpr std::int32_t kApril2010 = 0x3C8F5000;

class FileFaults : public ::testing::Test {
 protected:
  std::string In(const std::string& folder, const std::string& name) const {
    return (tmp_.path() / folder / name).string();
  }

  TempDir tmp_;
};

TEST_F(FileFaults, AFailedBackupKeepsTheLastGoodArchiveAndLeavesNoPart) {
  tmp_.WriteFile("big.bin", Noise(200000));
  struct Case {
    const char* what;
    Op op;
    const char* name;
    SystemError error;
    std::int32_t volume_size;
    std::string cause_begins;
  };
  // The rows fail different steps: creating a volume, writing it, syncing it and giving it its
  // name. Size 0 means one undivided archive. At 60000 the 200000 bytes of noise need four volumes
  // or more, so the fault on a.003 comes when two volumes are already written, and neither may
  // have replaced the old a.bck or a.002.
  const Case cases[] = {
      {"a full disk", Op::kWrite, "a.bck", SystemError::kNoSpace, 0,
       "Cannot write " + In("disk", "a.bck")},
      {"a full disk at a later volume", Op::kWrite, "a.003", SystemError::kNoSpace, 60000,
       "Cannot write " + In("disk", "a.003")},
      {"a volume that cannot reach the disk", Op::kSync, "a.002", SystemError::kInputOutput, 60000,
       "Cannot write " + In("disk", "a.002")},
      {"no right to make a later volume", Op::kNewFile, "a.002", SystemError::kAccessDenied, 60000,
       "Cannot create a file beside " + In("disk", "a.002")},
      {"no right to give the archive its name", Op::kCommitAsIs, "a.bck",
       SystemError::kAccessDenied, 0, "Cannot replace " + In("disk", "a.bck")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tmp_.WriteFile("disk/a.bck", "the last good archive");
    tmp_.WriteFile("disk/a.002", "its second volume");
    Component component;
    component.RecordErrors();
    component.backup.SetMaxSize(c.volume_size);
    component.backup.OnNeedDisk = [](TBackupFile&, std::uint16_t, bool& go_on) { go_on = true; };
    // Nothing is handed this object, so declaring it is what puts the fault in the way of Backup;
    // it must stand before the call. It goes at the end of each pass, and the fault with it.
    FaultyFileSystem files;
    files.Fail(c.op, c.name, c.error);

    EXPECT_FALSE(component.backup.Backup({In("", "big.bin")}, In("disk", "a.bck")));

    EXPECT_EQ(ReadWholeFile(In("disk", "a.bck")), "the last good archive");
    EXPECT_EQ(ReadWholeFile(In("disk", "a.002")), "its second volume");
    // An exact list, so a leftover temporary part or a stray a.003 fails the test as a third name.
    EXPECT_EQ(SortedNames(tmp_.path() / "disk"), (std::vector<std::string>{"a.002", "a.bck"}));
    ASSERT_EQ(component.errors.size(), 1u);
    EXPECT_EQ(component.errors[0].first, kErrorWriteArchive);
    const std::string& text = component.errors[0].second;
    // Only the start and the end are compared, which leaves room for more detail between the file
    // name and the reason.
    EXPECT_TRUE(text.starts_with("Cannot write to archive.\r" + c.cause_begins)) << text;
    EXPECT_TRUE(text.ends_with(": " + SystemErrorText(c.error))) << text;
  }
}

TEST_F(FileFaults, AFileThatCannotBeRestoredLeavesTheOneThereAsItWas) {
  for (const char* name : {"a.txt", "b.txt"}) {
    const fs::path source = tmp_.WriteFile(std::string("src/") + name, name);
    ASSERT_TRUE(SetFileDosDateTime(source.string(), kMarch2008));
  }
  {
    Component component;
    ASSERT_TRUE(component.backup.Backup({In("src", "*")}, In("", "a.bck")));
  }
  struct Case {
    const char* what;
    Op op;
    SystemError error;
    std::string cause;
  };
  const Case cases[] = {
      {"a full disk", Op::kWrite, SystemError::kNoSpace, "Cannot write " + In("out", "b.txt")},
      {"no right to write beside it", Op::kNewFile, SystemError::kAccessDenied,
       "Cannot create a file beside " + In("out", "b.txt")},
      {"no right to replace it", Op::kCommit, SystemError::kAccessDenied,
       "Cannot replace " + In("out", "b.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tmp_.path() / "out");
    tmp_.WriteFile("out/b.txt", "the file that was there");
    // Differs from the kMarch2008 stored in the archive, so a restore that only changed the date
    // would show too.
    ASSERT_TRUE(SetFileDosDateTime(In("out", "b.txt"), kApril2010));
    Component component;
    component.RecordErrors();
    FaultyFileSystem files;
    files.Fail(c.op, "b.txt", c.error);

    EXPECT_FALSE(
        component.backup.Restore(In("", "a.bck"), (tmp_.path() / "out").string(), "", false));

    EXPECT_EQ(ReadWholeFile(In("out", "b.txt")), "the file that was there");
    EXPECT_EQ(*FileDosDateTime(In("out", "b.txt")), kApril2010);
    // a.txt may be there or not, depending on whether it was restored before b.txt failed; any
    // other name is a leftover of the failed write.
    for (const std::string& name : SortedNames(tmp_.path() / "out"))
      EXPECT_TRUE(name == "a.txt" || name == "b.txt") << name;
    ASSERT_EQ(component.errors.size(), 1u);
    // Trouble with the target carries the read error's code and first line too, so only the second
    // line tells a full disk from a damaged archive.
    EXPECT_EQ(component.errors[0].first, kErrorReadFile);
    EXPECT_EQ(component.errors[0].second,
              "Cannot read file.\r" + c.cause + ": " + SystemErrorText(c.error));
  }
}

// A file that exists but cannot be read stops the backup before the archive is made.
TEST_F(FileFaults, AnUnreadableFileStopsTheBackupBeforeTheArchive) {
  tmp_.WriteFile("src/a.txt", "alpha");
  Component component;
  FaultyFileSystem files;
  files.Fail(Op::kOpenReadOwnLinks, "a.txt", SystemError::kAccessDenied);
  try {
    component.backup.Backup({In("src", "a.txt")}, In("", "a.bck"));
    // Reached only if Backup returns normally; a plain false result fails the test as well.
    ADD_FAILURE() << "no exception";
  } catch (const BackupException& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open " + In("src", "a.txt") + ": " +
                                         SystemErrorText(SystemError::kAccessDenied));
  }
  EXPECT_FALSE(fs::exists(tmp_.path() / "a.bck"));
}

}  // namespace
}  // namespace nv::test
