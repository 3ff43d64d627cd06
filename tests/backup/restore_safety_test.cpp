// SPDX-License-Identifier: GPL-3.0-or-later
// A restore never harms what is there when its archive is damaged, never follows a link, never
// runs in circles, and leaves what it makes to the owner of the data it lands in.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/backup/archive_test_support.h"
#include "tests/support/other_user.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kJuly2020 = (40 << 25) | (7 << 21) | (4 << 16) | (9 << 11) | (15 << 5);

struct FileState {
  std::string content;
  DosDateTime date;
  bool operator==(const FileState&) const = default;
};

void PrintTo(const FileState& state, std::ostream* out) {
  *out << "{" << state.content.size() << " bytes \"" << state.content.substr(0, 20) << "\", date "
       << std::hex << state.date << std::dec << "}";
}

FileState StateOf(const fs::path& path) {
  const auto date = FileDosDateTime(path.string());
  return {ReadWholeFile(path), date ? *date : -1};
}

// Names of everything below `folder`, the folder's own entries relative to it.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.push_back(fs::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

class RestoreSafety : public ::testing::Test {
 protected:
  RestoreSafety() {
    c_.RecordErrors();
    c_.backup.OnNeedDisk = [](TBackupFile&, std::uint16_t, bool& go_on) { go_on = false; };
  }
  fs::path Out() const { return tmp_.path() / "out"; }
  fs::path Write(const ArchiveBytes& bytes, const std::string& name = "a.bck") const {
    return bytes.WriteTo(tmp_.path() / name);
  }

  TempDir tmp_;
  Component c_;
};

// A file whose data is damaged is written beside its target and dropped: the old file keeps its
// bytes and its date, files restored before stay, and the error is the one it always was.
TEST_F(RestoreSafety, DamagedDataLeavesTheExistingFileByteForByteWithItsDate) {
  const std::string first = Noise(16000, 7);
  std::string bad_adler = Zlib(std::string(16384, 'n'));
  bad_adler.back() = static_cast<char>(bad_adler.back() ^ 1);
  struct Case {
    const char* what;
    std::function<void(ArchiveBytes&)> damaged_data;  // after the signature of b.txt
    int error_code;
  };
  const Case cases[] = {
      {"truncated within a chunk",
       [](ArchiveBytes& b) { b.Compressed(std::string(16384, 'n')).Int(-16384).Raw("short"); },
       kErrorReadFile},
      {"bit flip in a checksum",
       [&](ArchiveBytes& b) {
         b.Compressed(std::string(16384, 'n'))
             .Int(static_cast<std::int32_t>(bad_adler.size()))
             .Raw(bad_adler)
             .Int(0)
             .End();
       },
       kErrorCompression},
      {"absurd chunk length",
       [](ArchiveBytes& b) { b.Stored("new").Int(1 << 30).Raw(std::string(64, 'x')); },
       kErrorReadFile},
      {"no terminator", [](ArchiveBytes& b) { b.Stored("new"); }, kErrorReadFile},
  };
  for (const bool from_stream : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (from_stream ? " from a stream" : ""));
      fs::remove_all(Out());
      const fs::path a = tmp_.WriteFile("out/a.txt", "old a");
      const fs::path b = tmp_.WriteFile("out/b.txt", "old b, which must survive");
      ASSERT_TRUE(SetFileDosDateTime(a.string(), kJuly2020));
      ASSERT_TRUE(SetFileDosDateTime(b.string(), kJuly2020));
      const FileState b_before = StateOf(b);
      ArchiveBytes bytes;
      bytes.Header(60000, 2).Entry("/src/a.txt", kMarch2008).Signature().Stored(first).Int(0);
      bytes.Entry("/src/b.txt", kMarch2008).Signature();
      c.damaged_data(bytes);
      std::istringstream stream(bytes.bytes());
      c_.backup.SetRestoreStream(&stream);
      c_.errors.clear();

      bool result = true;
      try {
        result = c_.backup.Restore(from_stream ? ":STREAM" : Write(bytes).string(), Out().string(),
                                   "", false);
      } catch (const BackupException&) {
        result = false;
      }
      EXPECT_FALSE(result);
      EXPECT_EQ(c_.backup.ErrorCode(), c.error_code);
      EXPECT_EQ(StateOf(b), b_before);
      EXPECT_EQ(StateOf(a), (FileState{first, kMarch2008}));
      EXPECT_EQ(Listing(Out()), (std::vector<std::string>{"a.txt", "b.txt"}));
    }
  }
}

// A volume whose change record names a volume already read would send every reader round for
// ever; only the next number may follow.
TEST_F(RestoreSafety, VolumeChangeToAVolumeAlreadyReadEndsTheRestore) {
  c_.backup.OnNeedDisk = nullptr;
  c_.dialogs.QueueAnswer(true);
  c_.dialogs.QueueAnswer(true);
  Write(ArchiveBytes()
            .Header(40000, 1)
            .Entry("/src/loop.txt")
            .Signature()
            .Stored("x")
            .Int(0)
            .Name("NEXT:DISK002"),
        "loop.bck");
  Write(ArchiveBytes().Signature().Stored("y").Int(0).Name("NEXT:DISK002"), "loop.002");
  EXPECT_THROW(
      {
        try {
          c_.backup.Restore((tmp_.path() / "loop.bck").string(), Out().string(), "", false);
        } catch (const BackupException& e) {
          EXPECT_STREQ(e.what(), "Cannot read archive.");
          throw;
        }
      },
      BackupException);
  EXPECT_FALSE(fs::exists(Out() / "loop.txt"));
}

// Links planted in the target (by whoever owns it) are never followed: the entry is refused and
// named, and neither the link nor what it points at changes.
TEST_F(RestoreSafety, LinksInTheTargetAreNeverFollowed) {
  const fs::path home = tmp_.path() / "home/mary";
  c_.platform.application_data = home.string();
  c_.backup.SetRestoreFullPath(true);
  const fs::path elsewhere = tmp_.path() / "elsewhere";
  struct Case {
    const char* what;
    const char* link;    // below the home
    const char* target;  // below `elsewhere`, a file or a folder
    std::vector<std::string> refused;
  };
  const std::string name = "/home/mary/.Skype/acct/main.db";
  const std::string shared = "/home/mary/.Skype/shared.xml";
  const Case cases[] = {
      {"file link", ".Skype/acct/main.db", "secret", {name}},
      {"account folder link", ".Skype/acct", "folder", {name}},
      {"Skype folder link", ".Skype", "folder", {name, shared}},
      {"dangling file link", ".Skype/acct/main.db", "not-there", {name}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tmp_.path() / "home");
    fs::remove_all(elsewhere);
    tmp_.WriteFile("elsewhere/secret", "root's secret");
    tmp_.WriteFile("elsewhere/folder/main.db", "root's database");
    fs::create_directories((home / c.link).parent_path());
    fs::create_symlink(elsewhere / c.target, home / c.link);
    c_.errors.clear();

    EXPECT_FALSE(c_.backup.Restore(
        Write(ArchiveBytes().Header(8, 2).File(name, "planted!").File(shared, "fine").End())
            .string(),
        "/", "mary", true));

    EXPECT_EQ(c_.backup.RefusedEntries(), c.refused);
    ASSERT_EQ(c_.errors.size(), 1u);
    EXPECT_EQ(c_.errors[0].first, kErrorUnsafeEntries);
    EXPECT_TRUE(fs::is_symlink(home / c.link));
    EXPECT_EQ(ReadWholeFile(elsewhere / "secret"), "root's secret");
    EXPECT_EQ(ReadWholeFile(elsewhere / "folder/main.db"), "root's database");
    EXPECT_FALSE(fs::exists(elsewhere / "not-there"));
    EXPECT_EQ(Listing(elsewhere), (std::vector<std::string>{"folder", "folder/main.db", "secret"}));
  }
}

// What root makes in another user's data belongs to that user and is private; a file it
// replaces keeps its mode and owner.
TEST_F(RestoreSafety, NewFilesBelongToTheOwnerOfTheirFolderAndArePrivate) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give files away";
  const fs::path home = tmp_.path() / "home/mary";
  c_.platform.application_data = home.string();
  c_.backup.SetRestoreFullPath(true);
  const fs::path existing = tmp_.WriteFile("home/mary/.Skype/shared.xml", "old");
  ASSERT_EQ(chmod(existing.c_str(), 0640), 0);
  for (const fs::path& p : {tmp_.path() / "home", home, home / ".Skype", existing})
    ASSERT_EQ(chown(p.c_str(), kNobody, kNobody), 0);

  EXPECT_TRUE(c_.backup.Restore(Write(ArchiveBytes()
                                          .Header(8, 2)
                                          .File("/home/mary/.Skype/acct/sub/main.db", "chats")
                                          .File("/home/mary/.Skype/shared.xml", "new")
                                          .End())
                                    .string(),
                                "/", "mary", true));

  struct Expected {
    fs::path path;
    mode_t mode;
  };
  for (const Expected& e : {Expected{home / ".Skype/acct", S_IFDIR | 0700},
                            Expected{home / ".Skype/acct/sub", S_IFDIR | 0700},
                            Expected{home / ".Skype/acct/sub/main.db", S_IFREG | 0600},
                            Expected{existing, S_IFREG | 0640}}) {
    struct stat st {};
    ASSERT_EQ(lstat(e.path.c_str(), &st), 0) << e.path;
    EXPECT_EQ(st.st_mode, e.mode) << e.path;
    EXPECT_EQ(st.st_uid, kNobody) << e.path;
    EXPECT_EQ(st.st_gid, kNobody) << e.path;
  }
  EXPECT_EQ(ReadWholeFile(existing), "new");
}

// A user of this machine whose home does not exist is refused with the reason: a home made here
// would belong to whoever runs the restore, and the user could not use his own data.
TEST_F(RestoreSafety, UserWithoutAHomeIsRefusedAndNoHomeIsMade) {
  const fs::path home = tmp_.path() / "home/mary";
  c_.platform.application_data = (tmp_.path() / "home/root").string();
  c_.platform.SetUsers({"root", "mary"});
  c_.platform.homes["mary"] = home.string();
  c_.backup.SetRestoreFullPath(true);
  const std::string name = home.string() + "/.Skype/acct/main.db";

  EXPECT_FALSE(c_.backup.Restore(
      Write(ArchiveBytes().Header(5, 1).File(name, "chats").End()).string(), "/", "root", false));

  EXPECT_FALSE(fs::exists(home));
  ASSERT_EQ(c_.backup.UnwritableEntries().size(), 1u);
  EXPECT_EQ(c_.backup.UnwritableEntries()[0].first, name);
  EXPECT_NE(c_.backup.UnwritableEntries()[0].second.find(home.string()), std::string::npos)
      << c_.backup.UnwritableEntries()[0].second;
}

// As root, with a real user of this machine: the archive recorded for him goes into his Skype
// data and nowhere else, owned by him; what would leave it is refused.
TEST_F(RestoreSafety, RootRestoresForAUserOfThisMachineOnlyIntoHisSkypeData) {
  OtherUser user;
  if (!user.ok()) GTEST_SKIP() << user.why();
  const std::unique_ptr<Platform> platform = CreateSystemPlatform();
  ScriptedDialogs dialogs;
  TBackupFile backup(*platform, dialogs, nullptr);
  backup.SetRestoreFullPath(true);
  std::vector<std::pair<int, std::string>> errors;
  backup.OnError = [&](TBackupFile&, int code, const std::string& text) {
    errors.emplace_back(code, text);
  };
  const std::string home = user.home();
  const std::vector<std::string> hostile = {home + "/.bashrc", home + "/.ssh/authorized_keys",
                                            home + "/.Skype/../.profile",
                                            "/var/tmp/nv-restore-test", "/bin/.Skype/x/ls"};
  ArchiveBytes bytes;
  bytes.Header(100, 6).File(home + "/.Skype/" + user.name() + ".s/main.db", "his chats");
  for (const std::string& name : hostile) bytes.File(name, "owned");
  bytes.End();
  // useradd gives the home the files of /etc/skel.
  const fs::path bashrc = fs::path(home) / ".bashrc";
  const fs::path profile = fs::path(home) / ".profile";
  const std::string bashrc_before = ReadWholeFile(bashrc);
  const std::string profile_before = ReadWholeFile(profile);

  EXPECT_FALSE(backup.Restore(Write(bytes).string(), "/", "root", false));

  const fs::path db = fs::path(home) / ".Skype" / (user.name() + ".s") / "main.db";
  EXPECT_EQ(ReadWholeFile(db), "his chats");
  struct stat st {};
  ASSERT_EQ(stat(db.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, user.uid());
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(backup.RefusedEntries(), hostile);
  EXPECT_EQ(ReadWholeFile(bashrc), bashrc_before);
  EXPECT_EQ(ReadWholeFile(profile), profile_before);
  EXPECT_FALSE(fs::exists(home + "/.ssh"));
  EXPECT_FALSE(fs::exists("/var/tmp/nv-restore-test"));
  EXPECT_FALSE(fs::exists("/bin/.Skype"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, kErrorUnsafeEntries);
}

// Sessions and CI run as root; the same checks hold for a normal user.
TEST_F(RestoreSafety, HoldsForAnUnprivilegedUserToo) {
  if (geteuid() != 0) GTEST_SKIP() << "already unprivileged";
  EXPECT_EQ(RunThisTestProgramAsNobody("RestoreSafety.DamagedData*:RestoreSafety.Links*:"
                                       "RestoreSafety.VolumeChange*"),
            0);
}

}  // namespace
}  // namespace nv::test
