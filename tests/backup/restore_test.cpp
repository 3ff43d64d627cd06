// SPDX-License-Identifier: GPL-3.0-or-later
// Round trips through Backup and Restore, the restore modes and the events.
#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "tests/backup/archive_test_support.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

// Backs up small files from src into a.bck and restores them into out, then compares contents,
// dates, events and dialogs. The fixture's Source, Out and Archive fix these places below one
// temporary folder, and one Component often does both halves, so its settings and handlers carry
// over from Backup to Restore. Handlers meant for the restore alone are therefore set after Backup
// has returned.
constexpr std::int32_t kApril2010 = 0x3C8F5000;  // a later packed date-time

class Restore : public ::testing::Test {
 protected:
  fs::path Source(const std::string& name, const std::string& content,
                  std::int32_t date = kMarch2008) {
    const fs::path path = tmp_.WriteFile("src/" + name, content);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this helper returns a
    // path. The date has to be set before Backup, which stores it with the entry.
    EXPECT_TRUE(SetFileDosDateTime(path.string(), date));
    return path;
  }
  fs::path Out(const std::string& name) const { return tmp_.path() / "out" / name; }
  fs::path Archive() const { return tmp_.path() / "a.bck"; }

  TempDir tmp_;
  Component c_;
};

TEST_F(Restore, RoundTripsAtEveryLevelWithAndWithoutVolumesAndFileIdList) {
  std::string text;
  while (text.size() < 40000) text += "chat message " + std::to_string(text.size()) + "\n";
  // An empty file, a tiny one, text that compresses well and noise that does not. The 50000 bytes
  // of noise alone exceed the 40000 limit, so a second volume is needed even at clMax.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"empty.lck", ""}, {"shared.xml", "<config/>"}, {"main.db", text}, {"pic.jpg", Noise(50000)}};
  for (const auto& [name, content] : files) Source(name, content);
  for (TCompressionLevel level : {clFastest, clNone, clDefault, clMax}) {
    for (std::int32_t max_size : {0, 40000}) {
      for (bool file_id : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << "level " << level << " max " << max_size << " id " << file_id);
        fs::remove_all(tmp_.path() / "out");
        Component c;
        c.backup.SetCompressionLevel(level);
        c.backup.SetMaxSize(max_size);
        c.backup.SetSaveFileID(file_id);
        // Takes the place of the disk prompt. Leaving the flag alone lets the run go on, and no
        // dialog may appear.
        c.backup.OnNeedDisk = [](TBackupFile&, std::uint16_t, bool&) {};
        ASSERT_TRUE(c.backup.Backup({(tmp_.path() / "src/*").string()}, Archive().string()));
        EXPECT_EQ(fs::exists(tmp_.path() / "a.002"), max_size != 0);

        std::vector<std::string> offered;
        int restored_events = 0;
        c.backup.OnRestoreFile = [&](TBackupFile&, std::string& f, std::int32_t, bool&) {
          offered.push_back(fs::path(f).filename().string());
        };
        c.backup.OnFileRestored = [&](TBackupFile&, std::string&, File&) { ++restored_events; };
        ASSERT_TRUE(
            c.backup.Restore(Archive().string(), (tmp_.path() / "out").string(), "", false));
        EXPECT_EQ(offered.size(), files.size());  // never the file-ID list
        // Files continued on a later volume are handed over once per part.
        EXPECT_EQ(restored_events > static_cast<int>(files.size()), max_size != 0);
        for (const auto& [name, content] : files) {
          EXPECT_EQ(ReadWholeFile(Out(name)), content) << name;
          EXPECT_EQ(*FileDosDateTime(Out(name).string()), kMarch2008) << name;
        }
        EXPECT_TRUE(c.dialogs.shown().empty());
        EXPECT_GT(c.pumps, 0);
        // Volumes of this pass must not outlive it: after the last pass with 40000 at one level
        // comes a pass with 0 at the next, which expects no a.002. Removing a name that does not
        // exist is no error here.
        for (const auto& volume : {"a.002", "a.003", "a.004", "a.005", "a.006"})
          fs::remove(tmp_.path() / volume);
      }
    }
  }
}

TEST_F(Restore, ModesDecideByPresenceAndTwoSecondDate) {
  // The values index written, dates and names alike, so all four must keep the same order.
  enum Target { kMissing, kOlder, kSame, kNewer };
  struct Case {
    TRestoreMode mode;
    bool written[4];  // by Target
  };
  // For rmNewer the row reads: a missing target is written, an older one replaced, one of the same
  // date or a newer one kept. Equal dates do not count as newer.
  const Case cases[] = {
      {rmAll, {true, true, true, true}},
      {rmNoOverwrite, {true, false, false, false}},
      {rmNewer, {true, true, false, false}},
      {rmExisting, {false, true, true, true}},
      {rmExistingNewer, {false, true, false, false}},
  };
  const std::int32_t dates[] = {0, 0x38000000, kApril2010, 0x3E000000};
  const std::string names[] = {"missing", "older", "same", "newer"};
  for (const std::string& name : names) Source(name, "stored " + name, kApril2010);
  ASSERT_TRUE(c_.backup.Backup({(tmp_.path() / "src/*").string()}, Archive().string()));
  for (const Case& c : cases) {
    fs::remove_all(tmp_.path() / "out");
    // Starts at kOlder so that "missing" gets no file; its entry in dates is never used.
    for (int t = kOlder; t <= kNewer; ++t) {
      tmp_.WriteFile("out/" + names[t], "old");
      ASSERT_TRUE(SetFileDosDateTime(Out(names[t]).string(), dates[t]));
    }
    c_.backup.SetRestoreMode(c.mode);
    // Skipping entries because of the mode is no failure: the result is true for every mode.
    EXPECT_TRUE(c_.backup.Restore(Archive().string(), (tmp_.path() / "out/").string(), "", false));
    for (int t = kMissing; t <= kNewer; ++t) {
      const bool written = ReadWholeFile(Out(names[t])) == "stored " + names[t];
      EXPECT_EQ(written, c.written[t]) << "mode " << c.mode << " target " << names[t];
    }
  }
}

TEST_F(Restore, HandlerMayMoveOrSkipAnEntry) {
  Source("a.txt", "first");
  Source("b.txt", "second");
  Source("c.txt", "third");
  ASSERT_TRUE(c_.backup.Backup({(tmp_.path() / "src/*.txt").string()}, Archive().string()));
  const std::string moved = (tmp_.path() / "elsewhere.txt").string();
  c_.backup.OnRestoreFile = [&](TBackupFile&, std::string& f, std::int32_t fa, bool& restore) {
    EXPECT_EQ(fa, kMarch2008);
    // The handler changes the path in place, and the new one is used as it stands, even outside
    // the target folder. The next test sees the changed name, but "elsewhere.txt" does not end in
    // "b.txt", so the moved entry is not skipped.
    if (f.ends_with("a.txt")) f = moved;
    if (f.ends_with("b.txt")) restore = false;
  };
  EXPECT_TRUE(c_.backup.Restore(Archive().string(), (tmp_.path() / "out").string(), "", false));
  EXPECT_EQ(ReadWholeFile(moved), "first");
  EXPECT_FALSE(fs::exists(Out("b.txt")));
  EXPECT_EQ(ReadWholeFile(Out("c.txt")), "third");
}

TEST_F(Restore, EmptyArchiveRestoresNothingAndReportsOneHundredOnce) {
  ASSERT_TRUE(c_.backup.Backup({}, Archive().string()));
  std::vector<int> percents;
  c_.backup.OnProgress = [&](TBackupFile&, const std::string&, TPercentage p, bool&) {
    percents.push_back(p);
  };
  EXPECT_TRUE(c_.backup.Restore(Archive().string(), "/", "", false));
  // Compares the whole list, so a 0 at the start or a second 100 would fail.
  EXPECT_EQ(percents, std::vector<int>{100});
}

TEST_F(Restore, MissingArchiveGivesFalseWithoutAnyReport) {
  bool raised = false;
  c_.backup.OnProgress = [&](TBackupFile&, const std::string&, TPercentage, bool&) {
    raised = true;
  };
  EXPECT_FALSE(c_.backup.Restore((tmp_.path() / "none.bck").string(), "/", "", false));
  EXPECT_FALSE(raised);
  EXPECT_TRUE(c_.dialogs.shown().empty());
}

TEST_F(Restore, StopRequestEndsWithFalseAndNoReport) {
  Source("big.bin", Noise(60000));
  Source("next.bin", "next");
  ASSERT_TRUE(c_.backup.Backup(
      {(tmp_.path() / "src/big.bin").string(), (tmp_.path() / "src/next.bin").string()},
      Archive().string()));
  c_.backup.OnProgress = [](TBackupFile&, const std::string& f, TPercentage, bool& go_on) {
    // Reports without a file name pass, so the stop comes once an entry is being worked on and not
    // before.
    if (!f.empty()) go_on = false;
  };
  EXPECT_FALSE(c_.backup.Restore(Archive().string(), (tmp_.path() / "out").string(), "", false));
  // Stopped within its data, the file is not put in place half written.
  EXPECT_FALSE(fs::exists(Out("big.bin")));
  EXPECT_FALSE(fs::exists(Out("next.bin")));
  // Catches temporary parts under other names. is_empty throws if the folder is missing, so the
  // stopped restore must have made it.
  EXPECT_TRUE(fs::is_empty(tmp_.path() / "out"));
  EXPECT_TRUE(c_.dialogs.shown().empty());
}

TEST_F(Restore, DiskPromptNamesTheVolumeWithoutLeadingZerosAndCancelStops) {
  const std::string content = Noise(60000);
  Source("big.bin", content);
  c_.backup.SetMaxSize(40000);
  // One answer for one change of volume: 60000 bytes of noise at 40000 a volume make two.
  c_.dialogs.QueueAnswer(true);
  ASSERT_TRUE(c_.backup.Backup({(tmp_.path() / "src/big.bin").string()}, Archive().string()));
  EXPECT_EQ(c_.dialogs.Texts(ScriptedDialogs::Kind::kOkCancel),
            std::vector<std::string>{"Please insert disk 2 and click OK to continue."});

  // OK while the volume is missing asks again; OK with it there goes on.
  fs::rename(tmp_.path() / "a.002", tmp_.path() / "hidden.002");
  c_.dialogs.Clear();
  int asked = 0;
  c_.backup.OnNeedDisk = [&](TBackupFile&, std::uint16_t disk, bool&) {
    EXPECT_EQ(disk, 2);
    // The first call leaves a.002 hidden, so Restore has to ask again; the second puts it back and
    // the restore finishes, which gives asked == 2.
    if (++asked == 2) fs::rename(tmp_.path() / "hidden.002", tmp_.path() / "a.002");
  };
  EXPECT_TRUE(c_.backup.Restore(Archive().string(), (tmp_.path() / "out").string(), "", false));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ReadWholeFile(Out("big.bin")), content);

  // Without a handler the dialog asks again. a.002 is in place by now, yet the prompt still comes,
  // and Cancel ends the restore without an error dialog.
  c_.backup.OnNeedDisk = nullptr;
  c_.dialogs.QueueAnswer(false);
  EXPECT_FALSE(c_.backup.Restore(Archive().string(), (tmp_.path() / "out").string(), "", false));
  EXPECT_EQ(c_.dialogs.Texts(ScriptedDialogs::Kind::kOkCancel),
            std::vector<std::string>{"Please insert disk 2 and click OK to continue."});
  EXPECT_TRUE(c_.dialogs.Texts(ScriptedDialogs::Kind::kError).empty());
}

TEST_F(Restore, ReadsAndWritesTheOwnersStreams) {
  Source("a.txt", "streamed");
  std::stringstream archive;
  archive << "prefix";
  c_.backup.SetBackupStream(&archive);
  ASSERT_TRUE(c_.backup.Backup({(tmp_.path() / "src/a.txt").string()}, ":STREAM"));
  // Skips the six bytes of "prefix": Backup wrote behind them, and Restore reads from where the
  // stream stands, not from its beginning.
  archive.seekg(6);
  c_.backup.SetRestoreStream(&archive);
  EXPECT_TRUE(c_.backup.Restore(":STREAM", (tmp_.path() / "out").string(), "", false));
  EXPECT_EQ(ReadWholeFile(Out("a.txt")), "streamed");
}

}  // namespace
}  // namespace nv::test
