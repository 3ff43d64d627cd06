// SPDX-License-Identifier: GPL-3.0-or-later
// A backup that fails or stops leaves no archive and keeps the last good one; archives are
// private; links that other users own are never followed into what the program may read.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/backup/archive_test_support.h"
#include "tests/support/other_user.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

// Runs the backup component on real files in a temporary folder and judges it by what is left on
// disk: listings, contents, mode bits and recorded errors. One component serves all the Backup
// calls of a test, so a size limit or callback stays set from one round of a loop to the next
// until it is assigned again. Tests that must mount a disk or give files away skip themselves
// without root. The last test goes the other way and runs two of the others again as an
// unprivileged user.
mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A small file system of its own, full long before the archive is.
class SmallDisk {
 public:
  explicit SmallDisk(fs::path where) : where_(std::move(where)) {
    fs::create_directories(where_);
    // A refused mount only leaves mounted_ false and where_ an ordinary folder with the whole disk
    // behind it, so a test must check mounted() before it counts on running out of room.
    mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~SmallDisk() {
    // Detaching works even while a file on the disk is still open. The test's SmallDisk goes
    // before the fixture's tmp_, so the mount is gone when the temporary folder is removed.
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path where_;
  bool mounted_ = false;
};

class BackupSafety : public ::testing::Test {
 protected:
  BackupSafety() { c_.RecordErrors(); }
  std::string P(const std::string& relative) const { return (tmp_.path() / relative).string(); }

  TempDir tmp_;
  Component c_;
};

TEST_F(BackupSafety, FullDiskKeepsTheLastGoodArchiveAndLeavesNoPart) {
  SmallDisk disk(tmp_.path() / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  tmp_.WriteFile("big.bin", Noise(600000));
  // With 100000, two volumes fit into the 262144 bytes of the disk and a later one runs out of
  // room, so finished volumes have to be cleaned up as well as the one being written.
  for (const std::int32_t volume_size : {0, 100000}) {
    SCOPED_TRACE(volume_size);
    tmp_.WriteFile("disk/a.bck", "the last good archive");
    tmp_.WriteFile("disk/a.002", "its second volume");
    c_.errors.clear();
    c_.backup.SetMaxSize(volume_size);
    c_.backup.OnNeedDisk = [](TBackupFile&, std::uint16_t, bool& go_on) { go_on = true; };

    EXPECT_FALSE(c_.backup.Backup({P("big.bin")}, P("disk/a.bck")));

    EXPECT_EQ(ReadWholeFile(P("disk/a.bck")), "the last good archive");
    EXPECT_EQ(ReadWholeFile(P("disk/a.002")), "its second volume");
    EXPECT_EQ(SortedNames(P("disk")), (std::vector<std::string>{"a.002", "a.bck"}));
    ASSERT_EQ(c_.errors.size(), 1u);
    EXPECT_EQ(c_.errors[0].first, kErrorWriteArchive);
    const std::string& text = c_.errors[0].second;
    EXPECT_TRUE(text.starts_with("Cannot write to archive.\rCannot write " + P("disk/a."))) << text;
    EXPECT_TRUE(text.ends_with(": No space left on device")) << text;
  }
}

// The first volume gets its name last, so a name that exists is always a whole archive.
TEST_F(BackupSafety, VolumesGetTheirNamesOnlyWhenAllAreWritten) {
  tmp_.WriteFile("big.bin", Noise(100000));
  // Noise does not shrink, so a volume of 40000 holds two chunks of 16384 but not three. The
  // 100000 bytes make seven chunks, hence four volumes: 2 + 2 + 2 + 1.
  c_.backup.SetMaxSize(40000);
  std::vector<std::vector<std::string>> seen;
  for (const bool go_on : {true, false}) {
    SCOPED_TRACE(go_on);
    fs::create_directory(P("out"));
    c_.backup.OnNeedDisk = [&](TBackupFile&, std::uint16_t, bool& answer) {
      for (const std::string& name : SortedNames(P("out"))) {
        EXPECT_TRUE(name.starts_with(".nvpart-")) << name;
      }
      answer = go_on;
    };
    EXPECT_EQ(c_.backup.Backup({P("big.bin")}, P("out/a.bck")), go_on);
    const std::vector<std::string> written = {"a.002", "a.003", "a.004", "a.bck"};
    EXPECT_EQ(SortedNames(P("out")), go_on ? written : std::vector<std::string>{});
    fs::remove_all(P("out"));
  }
}

TEST_F(BackupSafety, ArchivesArePrivateWhateverTheyReplace) {
  tmp_.WriteFile("a.txt", "alpha");
  tmp_.WriteFile("old.bck", "an older archive, readable by all");
  fs::permissions(P("old.bck"), fs::perms(0644));
  // With an empty mask nothing is taken from the mode the program asks for, so 0600 has to be its
  // own choice. The mask belongs to the whole process; an ASSERT before it is put back could leave
  // it changed for later tests.
  const mode_t mask = ::umask(0);
  EXPECT_TRUE(c_.backup.Backup({P("a.txt")}, P("old.bck")));
  EXPECT_TRUE(c_.backup.Backup({P("a.txt")}, P("new.bck")));
  ::umask(mask);
  EXPECT_EQ(ModeOf(P("old.bck")), 0600u);
  EXPECT_EQ(ModeOf(P("new.bck")), 0600u);
  EXPECT_EQ(ParseArchive(ReadWholeFile(P("old.bck")))[0].content, "alpha");
}

// An administrator backing up another user's folder: that user's links could point at anything
// root may read, so they are not followed; root's own links are.
TEST_F(BackupSafety, LinksOfOtherUsersAreNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user need root to make";
  tmp_.WriteFile("secret", "root's secret");
  tmp_.WriteFile("secrets/key.txt", "root's key");
  tmp_.WriteFile("user/own.txt", "the user's own file");
  tmp_.WriteFile("user/sub/deep.txt", "deeper");
  fs::create_symlink(P("secret"), P("user/main.db"));
  fs::create_directory_symlink(P("secrets"), P("user/pictures"));
  fs::create_directory_symlink(P("user"), P("user-jump"));
  fs::create_symlink(P("secret"), P("user/roots.db"));
  // lchown changes the link itself, where chown would change its target. "user/roots.db" is left
  // out of the list and so stays root's, the one link here that may be followed.
  for (const char* mine : {"user", "user/own.txt", "user/sub", "user/sub/deep.txt", "user/main.db",
                           "user/pictures", "user-jump"})
    ASSERT_EQ(::lchown(P(mine).c_str(), kNobody, kNobody), 0) << mine;

  struct Case {
    const char* pattern;
    std::vector<std::string> stored;
  };
  const Case cases[] = {
      {"user/main.db", {}},
      {"user/pictures/key.txt", {}},
      {"user/pictures/*", {}},
      {"user-jump/own.txt", {}},
      {"user/*", {"user/own.txt", "user/roots.db"}},
      {"user/* /s", {"user/own.txt", "user/roots.db", "user/sub/deep.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::string pattern = c.pattern;
    const std::size_t cut = pattern.find(' ');
    ASSERT_TRUE(c_.backup.Backup(
        {P(pattern.substr(0, cut)) + (cut == pattern.npos ? "" : pattern.substr(cut))},
        P("a.bck")));
    std::vector<std::string> stored;
    for (const ParsedEntry& entry : ParseArchive(ReadWholeFile(P("a.bck")))) {
      // P("") ends with the delimiter, so cutting its length leaves names such as "user/own.txt".
      stored.push_back(entry.name.substr(P("").size()));
      if (entry.name != P("user/roots.db")) {
        EXPECT_NE(entry.content, "root's secret");
      }
    }
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, c.stored);
  }
  EXPECT_TRUE(c_.errors.empty());
}

// Sessions and CI run as root; the same checks hold for a normal user.
TEST_F(BackupSafety, HoldsForAnUnprivilegedUserToo) {
  if (geteuid() != 0) GTEST_SKIP() << "already unprivileged";
  // The filter picks the tests that need no root; the others would only skip themselves there.
  EXPECT_EQ(RunThisTestProgramAsNobody("BackupSafety.Volumes*:BackupSafety.ArchivesArePrivate*"),
            0);
}

}  // namespace
}  // namespace nv::test
