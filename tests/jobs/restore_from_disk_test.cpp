// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/restore_from_disk.h"
#include "jobs/job_messages.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "tests/jobs/job_fixture.h"

namespace nv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = ScriptedDialogs::Kind;

class RestoreFromDiskTest : public JobFixture {
 public:
  // Backs up the given accounts of the current user with the window hidden, then forgets what
  // the backup showed.
  void BackUp(const std::vector<std::string>& names) {
    for (const std::string& name : names) MakeAccount(name);
    LoadAccounts();
    window.visible = false;
    ASSERT_TRUE(RunBackup());
    window.visible = true;
    window.log.clear();
    script.Clear();
  }
  static std::string UserQuestion(const char* backups) {
    return std::string("confirm Do you want to restore selected ") + backups +
           "\rfor current Windows user? (anna)";
  }
};

struct FileState {
  std::string content;
  std::time_t modified;
  bool operator==(const FileState&) const = default;
};

// Every file below `folder` by its relative path.
std::map<std::string, FileState> Snapshot(const fs::path& folder) {
  std::map<std::string, FileState> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    struct stat info {};
    EXPECT_EQ(stat(entry.path().c_str(), &info), 0);
    files[fs::relative(entry.path(), folder).string()] = {JobFixture::Content(entry.path()),
                                                          info.st_mtime};
  }
  return files;
}

// The same files with their times as the archive keeps them: even seconds, rounded down.
std::map<std::string, FileState> AtTwoSeconds(std::map<std::string, FileState> files) {
  for (auto& [_, state] : files) state.modified -= state.modified % 2;
  return files;
}

TEST_F(RestoreFromDiskTest, RestoresEveryByteAndModificationTimeAfterTheDataWasDeleted) {
  for (const std::string name : {"echo123", "john.doe"}) MakeAccount(name);
  // Odd seconds, so the two-second resolution of the archive shows.
  std::time_t moment = 1'750'000'001;
  for (const auto& entry : fs::recursive_directory_iterator(SkypeFolder())) {
    if (!entry.is_regular_file()) continue;
    const timeval times[2] = {{moment, 0}, {moment, 0}};
    ASSERT_EQ(utimes(entry.path().c_str(), times), 0);
    moment += 2 * 3600 + 7;
  }
  const std::map<std::string, FileState> expected = AtTwoSeconds(Snapshot(SkypeFolder()));
  ASSERT_EQ(expected.size(), 10u);
  LoadAccounts();
  ASSERT_TRUE(RunBackup());
  fs::remove_all(SkypeFolder());
  accounts->RefreshAccounts();
  ASSERT_TRUE(accounts->Accounts().empty());
  window.log.clear();
  script.QueueOpenFiles({ArchivePath("echo123"), ArchivePath("john.doe")});
  settings.run_skype_after_backup = true;
  FakeSkype skype;

  EXPECT_TRUE(RunRestore());

  EXPECT_EQ(Snapshot(SkypeFolder()), expected);
  EXPECT_TRUE(skype.Ended());
  EXPECT_THAT(
      window.log,
      ElementsAre(std::string("confirm ") + kFinishChatsQuestion, "open Select Skype backup",
                  "disable", "timer off", "progress", "caption Please wait... restoring data.",
                  "max 2", "show", "position 1", "accounts", "position 2", "accounts", "hide",
                  "information Restore successfully finished.", "timer on", "enable", "free"));
  EXPECT_EQ(script.last_filter(), "Skype backup (*.bck)|*.bck");
  EXPECT_EQ(script.last_open_folder(), settings.backup_path);
  EXPECT_EQ(control.expected_size, -1);
  EXPECT_EQ(window.percents.back(), 100);
  EXPECT_THAT(selection_writes, ElementsAre(""));
  EXPECT_THAT(AccountNames(), ElementsAre("echo123 [x]", "john.doe [x]"));
  EXPECT_THAT(platform.opened, ElementsAre(kSkypeProgram));
}

// An administrator restores an archive made in another user's home either into his own home
// or into the recorded user's; the account list picks up what came back into his own.
TEST_F(RestoreFromDiskTest, AdministratorRestoresForCurrentOrRecordedUser) {
  TempDir other_home;
  TempDir recorded_home;
  other_home.WriteFile(".Skype/carol/config.xml", "<config>carol</config>");
  other_home.WriteFile(".Skype/carol/main.db", "carol's chats");
  const std::string archive_name = settings.backup_path + "/Skype_carol_x.bck";
  ASSERT_TRUE(archive->Backup({(other_home.path() / ".Skype/carol/config.xml").string(),
                               (other_home.path() / ".Skype/carol/main.db").string()},
                              archive_name));
  MakeAccount("echo123");
  platform.administrator = true;
  platform.SetUsers({"anna", "bob", other_home.path().filename().string()});
  platform.homes[other_home.path().filename().string()] = recorded_home.path().string();

  for (const bool for_current_user : {true, false}) {
    SCOPED_TRACE(for_current_user);
    fs::remove_all(SkypeFolder() / "carol");
    fs::remove_all(recorded_home.path() / ".Skype");
    LoadAccounts("echo123;");
    ASSERT_THAT(AccountNames(), ElementsAre("echo123 [x]"));
    window.log.clear();
    script.QueueAnswer(for_current_user);
    script.QueueOpenFiles({archive_name});

    EXPECT_TRUE(RunRestore());

    const fs::path landed = (for_current_user ? home.home() : recorded_home.path()) / ".Skype";
    const fs::path spared = (for_current_user ? recorded_home.path() : home.home()) / ".Skype";
    EXPECT_EQ(Content(landed / "carol/main.db"), "carol's chats");
    EXPECT_FALSE(fs::exists(spared / "carol"));
    EXPECT_EQ(window.log.at(1), UserQuestion("backup"));
    // Either way the account shows up: the recorded user is a user of this machine, whose
    // accounts an administrator sees.
    EXPECT_THAT(AccountNames(), ElementsAre("carol [ ]", "echo123 [x]"));
  }
  EXPECT_THAT(selection_writes, ElementsAre("echo123;", "echo123;"));
  EXPECT_EQ(StoredSelection(), "echo123;");
}

TEST_F(RestoreFromDiskTest, AdministratorQuestionNamesOneBackupOrSeveral) {
  BackUp({"echo123", "john.doe"});
  platform.administrator = true;
  LoadAccounts();
  const std::vector<std::pair<std::vector<std::string>, const char*>> cases = {
      {{ArchivePath("echo123")}, "backup"},
      {{ArchivePath("echo123"), ArchivePath("john.doe")}, "backups"},
  };
  for (const auto& [files, word] : cases) {
    window.log.clear();
    script.QueueAnswer(false);
    script.QueueOpenFiles(files);
    EXPECT_TRUE(RunRestore());
    EXPECT_EQ(window.log.at(1), UserQuestion(word));
  }
}

// The chats question depends on "Run Skype after backup" only; a No or a cancelled dialog
// leaves Skype running and touches nothing.
TEST_F(RestoreFromDiskTest, StopsBeforeEndingSkypeOnNoOrCancel) {
  BackUp({"echo123"});
  struct Case {
    bool run_skype_after_backup;
    bool confirm_shutdown;
    bool answer;
    std::vector<std::string> log;
  };
  const std::string question = std::string("confirm ") + kFinishChatsQuestion;
  const std::vector<Case> cases = {
      {false, true, true, {"open Select Skype backup"}},
      {true, false, false, {question}},
      {true, false, true, {question, "open Select Skype backup"}},
  };
  for (const Case& c : cases) {
    settings.run_skype_after_backup = c.run_skype_after_backup;
    settings.confirm_skype_shutdown = c.confirm_shutdown;
    window.log.clear();
    if (c.run_skype_after_backup) script.QueueAnswer(c.answer);
    FakeSkype skype;

    EXPECT_FALSE(RunRestore());

    EXPECT_FALSE(skype.Ended());
    EXPECT_EQ(window.log, c.log);
    EXPECT_THAT(selection_writes, IsEmpty());
    EXPECT_THAT(platform.opened, IsEmpty());
  }
}

// A damaged third archive stops the run there: the first two stay restored, the error names the
// archive or the failure, and there is no success box.
TEST_F(RestoreFromDiskTest, DamagedThirdArchiveLeavesFirstTwoRestored) {
  BackUp({"echo123", "john.doe", "mary77"});
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    std::vector<std::string> errors;
  };
  const fs::path third = ArchivePath("mary77");
  const std::vector<Case> cases = {
      {"cut after its first bytes",
       [](const fs::path& file) { fs::resize_file(file, 3); },
       {"Error raised, with message: Cannot read archive."}},
      {"last chunk's check sum changed",
       [](const fs::path& file) {
         // The last file's chunk ends 9 bytes before the end: terminator and end marker follow.
         std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
         out.seekp(static_cast<std::streamoff>(fs::file_size(file)) - 9);
         out.put('\x5a');
       },
       {"Compression error.", "Restore error! (" + third.string() + ")"}},
  };
  const std::string saved = Content(third);
  const std::map<std::string, FileState> before = AtTwoSeconds(Snapshot(SkypeFolder() / "echo123"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(SkypeFolder());
    accounts->RefreshAccounts();
    home.WriteFile(fs::relative(third, home.home()).string(), saved);
    c.damage(third);
    window.log.clear();
    script.Clear();
    settings.run_skype_after_backup = true;
    platform.opened.clear();
    script.QueueOpenFiles({ArchivePath("echo123"), ArchivePath("john.doe"), third.string()});

    EXPECT_FALSE(RunRestore());

    EXPECT_EQ(Snapshot(SkypeFolder() / "echo123"), before);
    EXPECT_TRUE(fs::is_regular_file(SkypeFolder() / "john.doe/main.db"));
    EXPECT_EQ(script.Texts(Kind::kError), c.errors);
    EXPECT_THAT(script.Texts(Kind::kInformation), IsEmpty());
    EXPECT_THAT(Tail(window.log, 5),
                ElementsAre("hide", "error " + c.errors.back(), "timer on", "enable", "free"));
    EXPECT_THAT(AccountNames(), ElementsAre("echo123 [x]", "john.doe [x]"));
    EXPECT_THAT(platform.opened, ElementsAre(kSkypeProgram));
  }
}

// Anybody but an administrator restores into his own data, also an archive made under another
// login: nothing is asked and nothing is written anywhere else.
TEST_F(RestoreFromDiskTest, NonAdministratorRestoresArchiveOfAnotherLoginIntoHisOwnData) {
  TempDir other_home;
  other_home.WriteFile(".Skype/carol/config.xml", "<config>carol</config>");
  other_home.WriteFile(".Skype/carol/main.db", "carol's chats");
  const std::string archive_name = settings.backup_path + "/Skype_carol_x.bck";
  ASSERT_TRUE(
      archive->Backup({(other_home.path() / ".Skype/carol/main.db").string()}, archive_name));
  fs::remove_all(other_home.path() / ".Skype");
  platform.administrator = false;
  platform.SetUsers({"anna", other_home.path().filename().string()});
  platform.homes[other_home.path().filename().string()] = other_home.path().string();
  LoadAccounts();
  script.QueueOpenFiles({archive_name});

  EXPECT_TRUE(RunRestore());

  EXPECT_EQ(Content(SkypeFolder() / "carol/main.db"), "carol's chats");
  EXPECT_FALSE(fs::exists(other_home.path() / ".Skype"));
  EXPECT_THAT(script.Texts(Kind::kConfirm), IsEmpty());
  EXPECT_EQ(script.Texts(Kind::kInformation),
            std::vector<std::string>{"Restore successfully finished."});
}

// A folder that cannot be made (a file stands in its place) is no silent skip: the entries are
// named, the restore fails, and the file in the way stays as it was.
TEST_F(RestoreFromDiskTest, FolderThatCannotBeMadeFailsTheRestore) {
  BackUp({"echo123"});
  fs::remove_all(SkypeFolder() / "echo123");
  home.WriteFile(".Skype/echo123", "in the way");
  script.QueueOpenFiles({ArchivePath("echo123")});

  EXPECT_FALSE(RunRestore());

  EXPECT_EQ(Content(SkypeFolder() / "echo123"), "in the way");
  const std::vector<std::string> errors = script.Texts(Kind::kError);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(errors[0].starts_with(
      "These files were not restored because their folders cannot be written:\r"))
      << errors[0];
  EXPECT_NE(errors[0].find("/.Skype/echo123/main.db ("), std::string::npos) << errors[0];
  EXPECT_EQ(errors[1], "Restore error! (" + ArchivePath("echo123") + ")");
  EXPECT_THAT(script.Texts(Kind::kInformation), IsEmpty());
}

}  // namespace
}  // namespace nv::test
