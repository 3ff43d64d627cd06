// SPDX-License-Identifier: GPL-3.0-or-later
// Which files Backup collects, and what it does with their archive flags.
#include <gtest/gtest.h>

#include <algorithm>

#include "backup/progress.h"
#include "platform/file_system.h"
#include "platform/target_folder.h"
#include "tests/backup/archive_test_support.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

// Backs up small trees made in a temporary folder and parses the archive to see which files were
// taken, in what order and with what content. Stored() is the path for backups that must succeed;
// tests that expect a refusal or a stop call Backup themselves. Progress callbacks change the
// files or end the run at a chosen moment between collecting and reading. The component lives as
// long as the test, so its mode and limits, like the archive flags on disk, carry over from one
// backup to the next.
class Collect : public ::testing::Test {
 protected:
  std::string P(const std::string& relative) const { return (tmp_.path() / relative).string(); }
  // Backs up `list` and gives the stored names relative to the temporary folder.
  std::vector<std::string> Stored(const std::vector<std::string>& list,
                                  const std::string& archive = "a.bck") {
    EXPECT_TRUE(c_.backup.Backup(list, P(archive)));
    std::vector<std::string> names;
    // Below the temporary folder, with "/" between levels whatever the system's delimiter.
    for (const ParsedEntry& e : ParseArchive(ReadWholeFile(P(archive)), &file_count_)) {
      std::string name = e.name.substr(tmp_.path().string().size() + 1);
      std::replace(name.begin(), name.end(), '\\', '/');
      names.push_back(std::move(name));
    }
    return names;
  }
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  TempDir tmp_;
  Component c_;
  // Set by each Stored() call from the archive's header, so it can be larger than the number of
  // entries really found.
  std::int32_t file_count_ = 0;
};

TEST_F(Collect, WildcardsMatchFilesOfOneFolderHiddenOnesIncluded) {
  for (const char* name : {"a.xml", "b.XML", "c.txt", ".h.xml", "sub/d.xml"})
    tmp_.WriteFile(name, "x");
  // "b.XML" stays out because case counts in a match, and "sub/d.xml" because the pattern has no "
  // /s".
  EXPECT_EQ(Sorted(Stored({P("*.xml")})), (std::vector<std::string>{".h.xml", "a.xml"}));
  EXPECT_EQ(Stored({P("?.txt")}), std::vector<std::string>{"c.txt"});
}

// A restore killed as root left its partial file, root's alone, in the user's folder, and the
// user's own next backup failed on it: the program's partial files are no data to pack.
TEST_F(Collect, PartialFilesOfTheProgramAreNotPacked) {
  tmp_.WriteFile("r/main.db", "x");
  tmp_.WriteFile("r/" + PartialFileName(), "half of a restored file");
  // This name shares the letters ".nvpart" with the program's partial files but not the dash that
  // follows them, so a looser test of the prefix would lose a user's file.
  tmp_.WriteFile("r/.nvpartial.db", "a file of the user's own");
  EXPECT_EQ(Sorted(Stored({P("r/*") + " /s"})),
            (std::vector<std::string>{"r/.nvpartial.db", "r/main.db"}));
}

TEST_F(Collect, SubfoldersComeFirstAndHiddenFoldersArePassedOver) {
  for (const char* name :
       {"r/top.db", "r/s1/one.db", "r/s1/deep/two.db", "r/.hid/no.db", "r/s1/x.txt"})
    tmp_.WriteFile(name, "x");
  const auto names = Stored({P("r/*.db") + " /s"});
  // Compared without sorting, since the order is what is tested: at each level the subfolders are
  // finished before the folder's own files.
  EXPECT_EQ(names, (std::vector<std::string>{"r/s1/deep/two.db", "r/s1/one.db", "r/top.db"}));
}

TEST_F(Collect, NamesAreAbsoluteAndDuplicatesComparedWithCase) {
  tmp_.WriteFile("Main.db", "1");
  tmp_.WriteFile("main.db", "2");
  const fs::path old_dir = fs::current_path();
  fs::current_path(tmp_.path());
  // The four spellings come down to two files: the relative and the absolute "Main.db" are one,
  // and "./main.db" and the name with blanks around it are the other.
  const auto names = Stored({"Main.db", P("Main.db"), P("./main.db"), "  main.db  "});
  fs::current_path(old_dir);
  EXPECT_EQ(names, (std::vector<std::string>{"Main.db", "main.db"}));
}

TEST_F(Collect, FoldersAndUnmatchedItemsAddNothing) {
  tmp_.WriteFile("dir/file", "x");
  // Finding nothing is no failure: Stored() still expects Backup to return true and to write an
  // archive without entries.
  EXPECT_TRUE(Stored({P("dir"), P("dir/none*"), P("missing.txt")}).empty());
}

TEST_F(Collect, ArchiveNeverStoresItself) {
  tmp_.WriteFile("d/a.txt", "x");
  tmp_.WriteFile("d/self.bck", "old archive");
  // The old "self.bck" exists and matches the wildcard, so it is left out for being the target and
  // not for missing the pattern.
  EXPECT_EQ(Stored({P("d/*")}, "d/self.bck"), std::vector<std::string>{"d/a.txt"});
}

TEST_F(Collect, VanishedFileGetsNoEntryButIsCounted) {
  tmp_.WriteFile("a.txt", "a");
  tmp_.WriteFile("b.txt", "b");
  c_.backup.OnProgress = [&](TBackupFile&, const std::string&, TPercentage p, bool&) {
    // Percent 0 is reported after the list is made and before "b.txt" is read, so the file
    // vanishes in between. The header keeps the count of 2 while one entry is stored.
    if (p == 0) fs::remove(P("b.txt"));
  };
  EXPECT_EQ(Stored({P("a.txt"), P("b.txt")}), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(file_count_, 2);
}

TEST_F(Collect, IncrementalStoresOnlyFilesChangedSinceTheLastOne) {
  tmp_.WriteFile("a.txt", "a");
  tmp_.WriteFile("b.txt", "b");
  tmp_.WriteFile("flag.probe", "p");
  if (ClearArchiveFlag(P("flag.probe")) && ReadFileAttributes(P("flag.probe"))->archive)
    GTEST_SKIP() << "this system reports every file's archive flag as set (Wine does)";
  // This mode turns SetArchiveFlag on by itself. Without it the first backup would leave the flags
  // set, and the second would store both files again instead of none.
  c_.backup.SetBackupMode(bmIncremental);
  EXPECT_TRUE(c_.backup.SetArchiveFlag());
  EXPECT_EQ(Stored({P("*.txt")}).size(), 2u);
  EXPECT_TRUE(Stored({P("*.txt")}).empty());
  tmp_.WriteFile("b.txt", "changed");
  EXPECT_EQ(Stored({P("*.txt")}), std::vector<std::string>{"b.txt"});
  // Back to bmAll keeps SetArchiveFlag; a cleared flag stays cleared.
  c_.backup.SetBackupMode(bmAll);
  EXPECT_TRUE(c_.backup.SetArchiveFlag());
  EXPECT_EQ(Stored({P("*.txt")}).size(), 2u);
  EXPECT_FALSE(ReadFileAttributes(P("a.txt"))->archive);
}

TEST_F(Collect, ShrinkingFileEndsItsDataEarly) {
  // Larger than what is read ahead, so the shrinking is met while reading.
  const std::string original = Noise(400000);
  tmp_.WriteFile("big.bin", original);
  tmp_.WriteFile("z.txt", "after");
  c_.backup.OnProgress = [&](TBackupFile&, const std::string& f, TPercentage, bool&) {
    // Cutting the file is no error: Backup returns true and names it in ChangedEntries. The
    // content must be whole chunks, from 16384 up to 24 * 16384 = 393216 bytes, and the next entry
    // must still parse, which shows that the shortened one was closed properly.
    if (f.ends_with("big.bin")) fs::resize_file(P("big.bin"), 0);
  };
  const bool done = c_.backup.Backup({P("big.bin"), P("z.txt")}, P("a.bck"));
  EXPECT_TRUE(done);
  EXPECT_EQ(c_.backup.ChangedEntries(), std::vector<std::string>{P("big.bin")});
  const auto entries = ParseArchive(ReadWholeFile(P("a.bck")));
  ASSERT_EQ(entries.size(), 2u);
  // What was read before the file shrank, in whole chunks.
  EXPECT_GE(entries[0].content.size(), 16384u);
  EXPECT_LT(entries[0].content.size(), original.size());
  EXPECT_EQ(entries[0].content.size() % 16384, 0u);
  EXPECT_EQ(entries[0].content, original.substr(0, entries[0].content.size()));
  EXPECT_EQ(entries[1].content, "after");
}

TEST_F(Collect, SizeLimitWithoutRoomForAChunkIsRefusedBeforeWriting) {
  tmp_.WriteFile("a.txt", "a");
  c_.RecordErrors();
  // 16484 leaves 100 bytes beside a chunk of 16384, which is still too little, and -1 is refused
  // like any small limit. The message carries no cause, as no system call failed.
  for (std::int32_t limit : {1, 16484, -1}) {
    c_.errors.clear();
    c_.backup.SetMaxSize(limit);
    EXPECT_FALSE(c_.backup.Backup({P("a.txt")}, P("a.bck"))) << limit;
    EXPECT_FALSE(fs::exists(P("a.bck"))) << limit;
    EXPECT_EQ(c_.errors, (std::vector<std::pair<int, std::string>>{
                             {kErrorWriteArchive, "Cannot write to archive."}}));
  }
}

TEST_F(Collect, StopAtTheFirstProgressLeavesNothingAndKeepsTheOldArchive) {
  tmp_.WriteFile("a.txt", "a");
  tmp_.WriteFile("a.bck", "the last good archive");
  c_.backup.OnProgress = [](TBackupFile&, const std::string&, TPercentage, bool& go_on) {
    go_on = false;
  };
  EXPECT_FALSE(c_.backup.Backup({P("a.txt")}, P("a.bck")));
  EXPECT_EQ(ReadWholeFile(P("a.bck")), "the last good archive");
  // The two are "a.txt" and "a.bck"; the iterator also lists names that start with a dot, so a
  // partial file left behind would make three.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp_.path()), fs::directory_iterator()), 2);
  EXPECT_TRUE(c_.dialogs.shown().empty());
}

TEST_F(Collect, UnwritableArchiveReportsThroughAnErrorBoxWithTheCause) {
  tmp_.WriteFile("a.txt", "a");
  tmp_.WriteFile("blocker", "a file where a folder should be");
  // No OnError handler is set here, so the message goes to the dialogs, where the test reads it.
  EXPECT_FALSE(c_.backup.Backup({P("a.txt")}, P("blocker/a.bck")));
#ifdef _WIN32
  // The system's reason is its own text.
  const auto texts = c_.dialogs.Texts(ScriptedDialogs::Kind::kError);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(
      texts[0].starts_with("Cannot write to archive.\rCannot open the folder " + P("blocker")))
      << texts[0];
#else
  EXPECT_EQ(c_.dialogs.Texts(ScriptedDialogs::Kind::kError),
            std::vector<std::string>{"Cannot write to archive.\rCannot open the folder " +
                                     P("blocker/") + ": Not a directory"});
#endif
}

TEST_F(Collect, BackupDiskPromptCancelEndsWithoutError) {
  tmp_.WriteFile("big.bin", Noise(40000));
  // One chunk of 16384 fits into 30000 and two, 32768, do not, so a second disk is asked for.
  // Without an OnNeedDisk handler the question becomes a dialog, and the queued false is its
  // Cancel.
  c_.backup.SetMaxSize(30000);
  c_.dialogs.QueueAnswer(false);
  EXPECT_FALSE(c_.backup.Backup({P("big.bin")}, P("a.bck")));
  EXPECT_EQ(
      c_.dialogs.shown(),
      (std::vector<ScriptedDialogs::Shown>{
          {ScriptedDialogs::Kind::kOkCancel, "Please insert disk 2 and click OK to continue."}}));
}

TEST_F(Collect, ProgressRisesPerChunkToOneHundred) {
  tmp_.WriteFile("a.bin", Noise(40000));
  std::vector<int> percents;
  c_.backup.OnProgress = [&](TBackupFile&, const std::string&, TPercentage p, bool&) {
    percents.push_back(p);
  };
  EXPECT_TRUE(c_.backup.Backup({P("a.bin")}, P("a.bck")));
  // The chunks are 16384, 16384 and 7232 bytes: 16384 / 40000 is 40.96, so 41, and 32768 / 40000
  // is 81.92, so 82. A 0 comes before them and a closing 100 after, while the pump runs once for
  // each chunk.
  EXPECT_EQ(percents, (std::vector<int>{0, 41, 82, 100, 100}));
  EXPECT_EQ(c_.pumps, 3);
}

TEST(ProgressPercent, RoundsHalvesToEvenAndStaysWithinRange) {
  // A total of 0 counts as done, and results are held between 0 and 100. The halves go to the even
  // side: 0.5 to 0, 1.5 to 2, 2.5 to 2 and 3.5 to 4.
  const struct {
    std::int64_t done, total;
    int percent;
  } cases[] = {{0, 0, 100}, {1, 0, 100}, {5, 2, 100}, {1, 200, 0},
               {3, 200, 2}, {5, 200, 2}, {7, 200, 4}, {-1, 10, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(ProgressPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

}  // namespace
}  // namespace nv::test
