// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/commands.h"
#include "platform/file_system.h"
#include "platform/target_folder.h"
#include "tests/backup/archive_test_support.h"
#include "tests/support/other_user.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

// Drives the command line's archive verbs (create, list, verify, extract) inside the test process
// and checks status, output text and the files left on disk. Tests put sources or hand-built
// archive bytes into a temporary folder, pass argument lists to the command and read the two
// captured streams, which hold the latest run only, so messages must be checked before the next
// run. Status 0 means success, 1 that the work failed or was done only in part, 2 wrong use.
// Archives built byte by byte serve for damage and names that the create verb would not produce.
class ArchiveCommand : public ::testing::Test {
 protected:
  // Empties both streams first, so a check after several runs sees the text of the last one only.
  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return cli::RunArchiveCommand(args, out_, err_);
  }
  // `relative` must not begin with a slash: the path operator would then drop the temporary folder
  // and return the argument alone. That is why nested places are built by joining strings, as in
  // P("out") + P("src").
  std::string P(const std::string& relative) const { return (tmp_.path() / relative).string(); }

  TempDir tmp_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(ArchiveCommand, CreateListVerifyAndExtractRoundTrip) {
  tmp_.WriteFile("src/a.txt", "alpha");
  tmp_.WriteFile("src/sub/b.bin", Noise(40000));
  // Fixed times make the listing below comparable as exact text, and show that extraction brings
  // the stored time back instead of leaving the time of writing.
  ASSERT_TRUE(SetFileDosDateTime(P("src/a.txt"), kMarch2008));
  ASSERT_TRUE(SetFileDosDateTime(P("src/sub/b.bin"), kMarch2008));
  // The pattern and its "/s" travel as one argument; the listing then has to include the file in
  // the subfolder.
  ASSERT_EQ(Run({"create", P("a.bck"), P("src/*") + " /s"}), 0) << err_.str();

  ASSERT_EQ(Run({"list", P("a.bck")}), 0) << err_.str();
  // The exact comparison also fixes the order: the file from the subfolder comes before the one
  // directly in src. The last column is the unpacked size, 5 for "alpha".
  EXPECT_EQ(out_.str(), P("src/sub/b.bin") + "\t2008-03-15 14:30:00\t40000\n" + P("src/a.txt") +
                            "\t2008-03-15 14:30:00\t5\n");
  EXPECT_EQ(Run({"verify", P("a.bck")}), 0) << err_.str();

  ASSERT_EQ(Run({"extract", P("a.bck"), P("out")}), 0) << err_.str();
  // Entries keep their absolute path, and extraction puts the whole of it below the target: with
  // /tmp/t as the temporary folder, a.txt lands in /tmp/t/out/tmp/t/src.
  const std::string below = P("out") + P("src");
  EXPECT_EQ(ReadWholeFile(below + "/a.txt"), "alpha");
  EXPECT_EQ(ReadWholeFile(below + "/sub/b.bin"), Noise(40000));
  EXPECT_EQ(*FileDosDateTime(below + "/a.txt"), kMarch2008);
}

TEST_F(ArchiveCommand, VerifyAcceptsOnlyCompleteArchivesWhoseChunksDecodeToTheirSize) {
  const std::string text(3000, 't');
  const std::string good = ArchiveBytes().Header(3000, 1).File("/a", text).End().bytes();
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  };
  // Damage at several depths: the last four bytes missing, a cut at byte 40, one byte too many,
  // then two well-framed archives whose chunks are wrong. In those, a two-byte chunk is followed
  // by another, and a chunk that is small when packed unpacks to 20000 bytes.
  const Case cases[] = {
      {"complete", good, 0},
      {"no end marker", good.substr(0, good.size() - 4), 1},
      {"cut in a chunk", good.substr(0, 40), 1},
      {"bytes after the end", good + "x", 1},
      {"short chunk before another",
       ArchiveBytes()
           .Header(0, 1)
           .Entry("/a")
           .Signature()
           .Stored("ab")
           .Stored("cd")
           .Int(0)
           .End()
           .bytes(),
       1},
      {"chunk inflating to more than it may",
       ArchiveBytes()
           .Header(0, 1)
           .Entry("/a")
           .Signature()
           .Compressed(std::string(20000, 'z'))
           .Int(0)
           .End()
           .bytes(),
       1},
      {"not an archive", "hello", 1},
  };
  for (const Case& c : cases) {
    // The unnamed stream is closed at the end of this statement, so the bytes are on disk before
    // the command opens the file. Truncation keeps the tail of a longer earlier case out of a
    // shorter one.
    std::ofstream(P("v.bck"), std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(Run({"verify", P("v.bck")}), c.status) << c.what << ": " << err_.str();
  }
  // A missing archive counts as a failure, status 1, not as wrong use, and must leave a message.
  EXPECT_EQ(Run({"verify", P("none.bck")}), 1);
  EXPECT_NE(err_.str(), "");
}

TEST_F(ArchiveCommand, ExtractWritesBelowItsFolderOnly) {
  const fs::path archive =
      ArchiveBytes()
          .Header(12, 3)
          .File(R"(c:\documents and settings\john\application data\skype\a.xml)", "win")
          .File(R"(c:\..\..\evil)", "no")
          .File("/x/../../evil2", "no")
          .End()
          .WriteTo(tmp_.path() / "h.bck");
  // Refusing two names makes the status 1, yet the acceptable entry is still written: its drive is
  // dropped and its backslashes become folder levels.
  EXPECT_EQ(Run({"extract", archive.string(), P("out")}), 1);
  EXPECT_EQ(ReadWholeFile(P("out/documents and settings/john/application data/skype/a.xml")),
            "win");
  // These are the places the names could reach: one and two levels above "out" for the first, and
  // the root for the second when its dots are resolved as an absolute path.
  EXPECT_FALSE(fs::exists(P("evil")));
  EXPECT_FALSE(fs::exists(tmp_.path().parent_path() / "evil"));
  EXPECT_FALSE(fs::exists("/evil2"));
  EXPECT_NE(err_.str().find(R"(c:\..\..\evil)"), std::string::npos);
  EXPECT_NE(err_.str().find("/x/../../evil2"), std::string::npos);
}

// An unset shell variable gives an empty folder: that is wrong use, never the root, where the
// entries' stored absolute paths would replace the live files.
TEST_F(ArchiveCommand, EmptyFolderIsWrongUseAndWritesNothing) {
  tmp_.WriteFile("src/a.txt", "alpha");
  ASSERT_EQ(Run({"create", P("a.bck"), P("src/a.txt")}), 0) << err_.str();
  // The live file now differs from the archived "alpha", so an extraction to the stored absolute
  // path would show in the check below.
  tmp_.WriteFile("src/a.txt", "changed since");
  EXPECT_EQ(Run({"extract", P("a.bck"), ""}), 2);
  EXPECT_EQ(ReadWholeFile(P("src/a.txt")), "changed since");
  const std::string err = err_.str();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("nestorvault-cli help archive"), std::string::npos) << err;
}

// The archive left out of a command line makes the first file the output: only an archive is
// replaced unless asked, and never anything but a regular file (a pipe, a device, a folder).
TEST_F(ArchiveCommand, CreateReplacesOnlyArchivesAndNeverWhatIsNotAFile) {
  tmp_.WriteFile("a.txt", "alpha");
  tmp_.WriteFile("b.txt", "beta");
  // Here a.txt stands in the archive's place and b.txt is the only source. Since a.txt holds plain
  // text, the run must stop and point to the option that overrides this.
  EXPECT_EQ(Run({"create", P("a.txt"), P("b.txt")}), 1);
  EXPECT_NE(err_.str().find("--force"), std::string::npos) << err_.str();
  EXPECT_EQ(ReadWholeFile(P("a.txt")), "alpha");

  ASSERT_EQ(Run({"create", P("old.bck"), P("a.txt")}), 0) << err_.str();
  // old.bck already is an archive, so it is replaced without the option.
  EXPECT_EQ(Run({"create", P("old.bck"), P("b.txt")}), 0) << err_.str();
  ASSERT_EQ(Run({"list", P("old.bck")}), 0) << err_.str();
  EXPECT_NE(out_.str().find(P("b.txt")), std::string::npos) << out_.str();

  EXPECT_EQ(Run({"create", "--force", P("a.txt"), P("b.txt")}), 0) << err_.str();
  EXPECT_EQ(Run({"verify", P("a.txt")}), 0) << err_.str();

  ASSERT_EQ(::mkfifo(P("pipe").c_str(), 0600), 0);
  fs::create_directory(P("folder"));
  for (const char* name : {"pipe", "folder"}) {
    // The option lifts the check for archives only; a pipe or folder is refused with it as well.
    // Opening a pipe for writing would wait for a reader, and this test has none.
    for (const bool force : {false, true}) {
      std::vector<std::string> args{"create", P(name), P("b.txt")};
      if (force) args.insert(args.begin() + 1, "--force");
      EXPECT_EQ(Run(args), 1) << name;
      EXPECT_NE(err_.str().find("Cannot write to archive."), std::string::npos) << err_.str();
    }
  }
  EXPECT_TRUE(fs::is_fifo(P("pipe")));
  EXPECT_TRUE(fs::is_directory(P("folder")));
  // An empty folder also shows that the refused runs left no partial file in it.
  EXPECT_TRUE(fs::is_empty(P("folder")));
}

// Blanks and control characters belong to a name: trimmed, "a" and "a " became one entry and one
// file's data was lost on extraction.
TEST_F(ArchiveCommand, NamesAreStoredAsTheyAreWithTheirBlanks) {
  // The four names differ in blanks only; trimmed, all of them would become "a".
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a", "plain"}, {"a ", "trailing blank"}, {"a\t", "trailing tab"}, {" a", "leading blank"}};
  for (const auto& [name, content] : files) tmp_.WriteFile("src/" + name, content);
  ASSERT_EQ(Run({"create", P("a.bck"), P("src/*")}), 0) << err_.str();
  ASSERT_EQ(Run({"extract", P("a.bck"), P("out")}), 0) << err_.str();
  for (const auto& [name, content] : files)
    EXPECT_EQ(ReadWholeFile(P("out") + P("src/" + name)), content) << "'" << name << "'";
}

// A pipe given as the archive once blocked the program for good in its open; an archive extracted
// into its own folder could be replaced by an entry of its own name.
TEST_F(ArchiveCommand, ArchiveIsARegularFileAndNeverReplacedByItsEntries) {
  ASSERT_EQ(::mkfifo(P("pipe.bck").c_str(), 0600), 0);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"list", P("pipe.bck")},
                                               {"verify", P("pipe.bck")},
                                               {"extract", P("pipe.bck"), P("out")}}) {
    EXPECT_EQ(Run(args), 1) << args[0];
    EXPECT_NE(err_.str().find("not a regular file"), std::string::npos) << err_.str();
  }
  const std::string bytes = ArchiveBytes().Header(5, 1).File("/self.bck", "entry").End().bytes();
  fs::create_directories(P("out"));
  // Extracted into "out", the entry /self.bck resolves to the path of the archive being read. The
  // separate copy in `bytes` is what the file must still hold afterwards.
  const fs::path archive =
      ArchiveBytes().Header(5, 1).File("/self.bck", "entry").End().WriteTo(P("out/self.bck"));
  EXPECT_EQ(Run({"extract", archive.string(), P("out")}), 1);
  EXPECT_NE(err_.str().find("would replace the archive"), std::string::npos) << err_.str();
  EXPECT_EQ(ReadWholeFile(archive), bytes);
}

// The next run in a folder removes the partial files whose writer is gone, in every folder it
// writes to, and keeps those of a writer that still runs.
TEST_F(ArchiveCommand, PartialFilesOfWritersThatAreGoneAreRemovedByTheNextRun) {
  // The child ends at once and is reaped, which leaves a process number with no process behind it;
  // unreaped, it would still exist as a zombie. _exit keeps the child from running the exit
  // handlers and flushing the buffers it shares with the test program.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string stale = ".nvpart-" + std::to_string(gone) + "-killedhalf";
  const std::string running = PartialFileName();  // this process's own
  tmp_.WriteFile("src/a.txt", "alpha");
  const std::string extracted_into = "x" + P("src");  // where extraction writes a.txt
  for (const std::string& folder : {std::string("out"), extracted_into})
    for (const std::string& name : {stale, running}) tmp_.WriteFile(folder + "/" + name, "half");

  // The two runs cover one folder each: create writes into "out", extract into the nested folder
  // below "x".
  ASSERT_EQ(Run({"create", P("out/a.bck"), P("src/a.txt")}), 0) << err_.str();
  ASSERT_EQ(Run({"extract", P("out/a.bck"), P("x")}), 0) << err_.str();

  for (const std::string& folder : {std::string("out"), extracted_into}) {
    EXPECT_FALSE(fs::exists(P(folder + "/" + stale))) << folder;
    EXPECT_TRUE(fs::exists(P(folder + "/" + running))) << folder;
  }
}

TEST_F(ArchiveCommand, FollowsVolumes) {
  tmp_.WriteFile("src/big.bin", Noise(70000));
  Component c;
  c.backup.SetMaxSize(40000);
  // The handler leaves its flag as it was passed, and the backup goes on to the next volume
  // without a dialog.
  c.backup.OnNeedDisk = [](TBackupFile&, std::uint16_t, bool&) {};
  ASSERT_TRUE(c.backup.Backup({P("src/big.bin")}, P("v.bck")));
  // 70000 bytes against a limit of 40000 have to spill into a second volume. Later runs are given
  // v.bck only and find v.002 themselves; once that is removed, the intact first volume no longer
  // verifies.
  ASSERT_TRUE(fs::exists(P("v.002")));
  EXPECT_EQ(Run({"verify", P("v.bck")}), 0) << err_.str();
  ASSERT_EQ(Run({"extract", P("v.bck"), P("out")}), 0) << err_.str();
  EXPECT_EQ(ReadWholeFile(P("out") + P("src/big.bin")), Noise(70000));
  fs::remove(P("v.002"));
  EXPECT_EQ(Run({"verify", P("v.bck")}), 1);
}

TEST_F(ArchiveCommand, ListShowsControlCharactersInNamesEscaped) {
  // The zero byte is added as a single character, because a string literal would end at it and
  // lose the "d" behind it.
  const std::string name = std::string("/a\x1b[2Jb\rc\x7f") + '\0' + "d";
  ArchiveBytes().Header(1, 1).Entry(name).Signature().Int(0).End().WriteTo(P("a.bck"));
  ASSERT_EQ(Run({"list", P("a.bck")}), 0) << err_.str();
  // Only the control bytes are escaped, as two hex digits: carriage return becomes \x0d, while the
  // printable "[2J" after the escape byte stays. The entry has no chunks, hence size 0.
  EXPECT_EQ(out_.str(), "/a\\x1b[2Jb\\x0dc\\x7f\\x00d\t2008-03-15 14:30:00\t0\n");
}

TEST_F(ArchiveCommand, CreateGivesTheCauseOfAFailureOnTheNextLine) {
  tmp_.WriteFile("a.txt", "alpha");
  // A file in a folder's place fails for root too, which a folder without write permission would
  // not.
  tmp_.WriteFile("blocker", "a file where a folder should be");
  EXPECT_EQ(Run({"create", P("blocker/a.bck"), P("a.txt")}), 1);
  EXPECT_EQ(err_.str(), "nestorvault-cli: Cannot write to archive.\nCannot open the folder " +
                            P("blocker/") + ": Not a directory\n");
}

// The header's total is the only size an archive stores, and only progress reads it: files that
// come to more than its 32 bits hold (a sparse file here, large but taking no room on the disk)
// are packed whole, the total saying as much as it can.
TEST_F(ArchiveCommand, FilesPastTwoGiBArePackedWholeWithTheHeaderTotalAtItsLimit) {
  tmp_.WriteFile("big", "");
  // 2 << 30 is 2147483648, one more than a signed 32-bit number holds; the wide type keeps the
  // shift itself from overflowing.
  fs::resize_file(P("big"), std::uintmax_t{2} << 30);
  tmp_.WriteFile("a.txt", "alpha");
  ASSERT_EQ(Run({"create", P("a.bck"), P("a.txt"), P("big")}), 0) << err_.str();
  const std::string archive = ReadWholeFile(P("a.bck"));
  ASSERT_GE(archive.size(), 12u);
  const auto int32_at = [&](std::size_t at) {
    std::uint32_t value = 0;
    // Builds the number from the highest byte down, as it is stored lowest byte first: 05 00 00 00
    // gives 5. The cast to an unsigned byte stops values from 0x80 up from extending their sign
    // into the higher bits.
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(archive[at + i]);
    return static_cast<std::int32_t>(value);
  };
  const std::int32_t title_length = int32_at(0);
  ASSERT_GE(title_length, 0);
  // The title's length comes first, then the title, then the total: a title of 10 bytes puts the
  // total at offset 14.
  EXPECT_EQ(int32_at(4 + static_cast<std::size_t>(title_length)), 2147483647);

  ASSERT_EQ(Run({"list", P("a.bck")}), 0) << err_.str();
  const std::string listed = out_.str();
  EXPECT_NE(listed.find(P("a.txt") + "\t"), std::string::npos) << listed;
  // The listing shows the true size, not the capped total; "big" was named last and so ends the
  // output.
  EXPECT_TRUE(listed.ends_with("\t2147483648\n")) << listed;
  EXPECT_EQ(Run({"verify", P("a.bck")}), 0) << err_.str();
}

TEST_F(ArchiveCommand, WrongArgumentsShowUsage) {
  EXPECT_EQ(Run({}), 2);
  EXPECT_EQ(Run({"list"}), 2);
  EXPECT_EQ(Run({"create", P("a.bck")}), 2);
  EXPECT_NE(err_.str().find("nestorvault-cli help archive"), std::string::npos);
  // An argument quoted in the message cannot break it into two lines or steer the terminal.
  EXPECT_EQ(Run({"list", "--json\nfake: line", "a.bck"}), 2);
  EXPECT_EQ(err_.str(),
            "nestorvault-cli: archive list has no option '--json\\x0afake: line' (see "
            "'nestorvault-cli help archive')\n");
}

// Below its folder extraction follows no link, and an entry whose data is damaged leaves the file
// it would have replaced as it was.
TEST_F(ArchiveCommand, ExtractFollowsNoLinkAndKeepsFilesWhoseDataIsDamaged) {
  tmp_.WriteFile("elsewhere/x", "untouched");
  fs::create_directories(P("out"));
  fs::create_directory_symlink(P("elsewhere"), P("out/linked"));
  tmp_.WriteFile("out/keep.txt", "old");
  std::string bad = Zlib(std::string(500, 'n'));
  // A zlib stream ends with its checksum, so this flipped bit comes to light only after all 500
  // bytes have been unpacked. Writing straight into keep.txt would have destroyed it by then.
  bad.back() = static_cast<char>(bad.back() ^ 1);
  ArchiveBytes bytes;
  // The sound entry stands between the two bad ones, which shows that extraction continues after a
  // refusal.
  bytes.Header(10, 3).File("/linked/x", "planted").File("/fine.txt", "fine");
  bytes.Entry("/keep.txt").Signature().Int(static_cast<std::int32_t>(bad.size())).Raw(bad).Int(0);
  bytes.End().WriteTo(P("a.bck"));

  EXPECT_EQ(Run({"extract", P("a.bck"), P("out")}), 1);

  EXPECT_EQ(ReadWholeFile(P("elsewhere/x")), "untouched");
  EXPECT_TRUE(fs::is_symlink(P("out/linked")));
  EXPECT_EQ(ReadWholeFile(P("out/fine.txt")), "fine");
  EXPECT_EQ(ReadWholeFile(P("out/keep.txt")), "old");
  EXPECT_NE(
      err_.str().find("not extracted: A symbolic link stands on the way to " + P("out/linked/x")),
      std::string::npos)
      << err_.str();
  EXPECT_NE(err_.str().find("does not decompress"), std::string::npos) << err_.str();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(P("out")))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order. The exact list that follows also proves that no
  // partial file of the damaged entry remains.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fine.txt", "keep.txt", "linked"}));
}

TEST_F(ArchiveCommand, VolumeChangeToAVolumeAlreadyReadIsDamage) {
  const std::string chunk(16384, 'x');
  ArchiveBytes()
      .Header(2, 1)
      .Entry("/a")
      .Signature()
      .Stored(chunk)
      .Int(0)
      .Name("NEXT:DISK002")
      .WriteTo(P("loop.bck"));
  // The second volume names itself as the next one, so a reader that simply followed the name
  // would go round forever.
  ArchiveBytes().Signature().Stored(chunk).Int(0).Name("NEXT:DISK002").WriteTo(P("loop.002"));
  for (const char* verb : {"list", "verify"}) {
    EXPECT_EQ(Run({verb, P("loop.bck")}), 1) << verb;
    EXPECT_NE(err_.str().find("a volume change to volume 002 instead of 003"), std::string::npos)
        << err_.str();
  }
  EXPECT_EQ(Run({"extract", P("loop.bck"), P("out")}), 1);
  // The entry never reached its end, so not even the chunks already read may appear under its
  // name.
  EXPECT_FALSE(fs::exists(P("out/a")));
}

TEST_F(ArchiveCommand, HoldsForAnUnprivilegedUserToo) {
  if (geteuid() != 0) GTEST_SKIP() << "already unprivileged";
  // Root passes permission checks that stop other users, so the tests are repeated without that
  // privilege. The filter must not match this test's own name, or the child program would run it
  // as well.
  EXPECT_EQ(RunThisTestProgramAsNobody("ArchiveCommand.Extract*:ArchiveCommand.VolumeChange*"), 0);
}

}  // namespace
}  // namespace nv::test
