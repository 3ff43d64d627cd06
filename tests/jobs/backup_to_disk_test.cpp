// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/backup_to_disk.h"
#include "jobs/job_messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/jobs/job_fixture.h"

namespace nv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using BackupToDiskTest = JobFixture;

// The log entry for kJobMoment as the window displays it, with colons in the time, unlike
// kJobStamp in the archive names. A successful run logs it once per account and once more at the
// end, so two accounts give three entries.
const std::string kDisplay = "lData 2026 03 18 19:00:05";

// The program that is started again after the job is the one it ends: the one "SkypePath" named
// at start-up, whatever the registry says by now.
TEST_F(BackupToDiskTest, EndsTheSkypeProgramItStartsAgain) {
  MakeAccount("echo123");
  LoadAccounts();
  // Both programs run at once under different names, so ending the wrong one shows as surely as
  // ending none.
  FakeSkype configured("nvskype-configured.exe");
  FakeSkype registered("nvskype-registered.exe");
  // The registry is changed after the accounts are loaded and before the job runs: a job that read
  // "SkypePath" again would end the registered program instead of the one in settings.
  auto key = platform.OpenUserKey(kSkypeKey, true);
  ASSERT_TRUE(key && key.value());
  ASSERT_TRUE(key.value()
                  ->WriteString("SkypePath", (home.home() / "nvskype-registered.exe").string())
                  .ok());
  settings.skype_path = (home.home() / "nvskype-configured.exe").string();

  EXPECT_TRUE(RunBackup());

  EXPECT_TRUE(configured.Ended());
  EXPECT_FALSE(registered.Ended());
}

TEST_F(BackupToDiskTest, WritesOneArchivePerCheckedAccountWithOneStamp) {
  MakeAccount("echo123");
  MakeAccount("john.doe");
  LoadAccounts();
  // No answer is queued for the question, and the run goes on: the scripted dialogs then count as
  // a yes. The refusal test below queues false to get the other way.
  settings.confirm_skype_shutdown = true;
  settings.run_skype_after_backup = true;
  FakeSkype skype;

  EXPECT_TRUE(RunBackup());

  EXPECT_TRUE(skype.Ended());
  EXPECT_THAT(FileNames(settings.backup_path), ElementsAre("Skype_echo123_2026 03 18 190005.bck",
                                                           "Skype_john.doe_2026 03 18 190005.bck"));
  // The whole order matters here. The question comes before "disable", so a No leaves the window
  // untouched; "max 2" is the number of accounts; the progress is hidden before the success box
  // opens; the timer, the window and the progress are given back last.
  EXPECT_THAT(window.log,
              ElementsAre("confirm Please, finish all Skype chats.\rDo you want to continue?",
                          "disable", "timer off", "progress", "caption Please wait... saving data.",
                          "max 2", "show", "position 1", kDisplay, "position 2", kDisplay, "hide",
                          kDisplay, "information Backup sucessful.", "timer on", "enable", "free"));
  EXPECT_EQ(window.percents.back(), 100);
  // The moment must reach three places: the settings writer, called just once, the registry behind
  // it, and the variable the context shares with the job.
  EXPECT_THAT(last_backup_writes, ElementsAre(kJobMoment));
  EXPECT_EQ(StoredLastBackup(), kJobMoment);
  EXPECT_EQ(last_backup_moment, kJobMoment);
  EXPECT_THAT(platform.opened, ElementsAre(kSkypeProgram));
  EXPECT_THAT(clock.pauses(), ElementsAre(150, 150));

  // Each archive holds its own account, the pictures and the shared files.
  for (const std::string account : {"echo123", "john.doe"}) {
    SCOPED_TRACE(account);
    TempDir out;
    // A reader of its own, not the job's component, so nothing left over from writing can help the
    // restore.
    TBackupFile reader(platform, dialogs, {});
    ASSERT_TRUE(reader.Restore(ArchivePath(account), out.path().string() + "/", "", false));
    const fs::path own = SkypeFolder() / account;
    // Keyed by bare file name because this restore puts all files into one folder, whatever folder
    // they came from. The empty shared.lck must come back too.
    const std::map<std::string, fs::path> expected = {
        {"config.xml", own / "config.xml"},
        {"main.db", own / "main.db"},
        {account + ".dat", own / "chatsync/0a" / (account + ".dat")},
        {"avatar.jpg", SkypeFolder() / "Pictures/avatar.jpg"},
        {"frame.png", SkypeFolder() / "Pictures/old/frame.png"},
        {"shared.lck", SkypeFolder() / "shared.lck"},
        {"shared.xml", SkypeFolder() / "shared.xml"},
    };
    std::vector<std::string> names;
    for (const auto& [name, source] : expected) {
      names.push_back(name);
      EXPECT_EQ(Content(out.path() / name), Content(source)) << name;
    }
    std::sort(names.begin(), names.end());
    // Comparing the full list also catches a file too many, such as john.doe.dat in the archive of
    // echo123.
    EXPECT_EQ(FileNames(out.path()), names);
  }
}

// Each refusal shows its box and leaves everything as it was: Skype keeps running.
// A file that became shorter while it was read (a log cut meanwhile) is named in the box that
// ends the backup: the archive is whole, but does not hold the file as it was.
TEST_F(BackupToDiskTest, FilesThatShrankWhileReadAreNamedWhenTheBackupEnds) {
  MakeAccount("echo123");
  std::string database;
  // Over 400000 bytes of varied digits, so the file is still being read when progress is first
  // reported for it. This replaces the smaller database MakeAccount wrote.
  for (int i = 0; database.size() < 400000; ++i) database += std::to_string(i * 7919) + ";";
  WriteSkypeFile("echo123/main.db", database);
  LoadAccounts();
  const fs::path db = SkypeFolder() / "echo123" / "main.db";
  std::string shrunk;  // as the archive names it
  // The capture copies the fixture's handler before the assignment replaces it, so the window
  // still gets its progress through `shown`. `db` and `shrunk` are held by reference and outlive
  // the run.
  archive->OnProgress = [&db, &shrunk, shown = archive->OnProgress](
                            TBackupFile& file, const std::string& name, TPercentage percent,
                            bool& go_on) {
    // Cuts the file once, at the first report that names it. Paths are compared, not strings, so a
    // different spelling of the separators does not matter; the name is kept as reported because
    // the box repeats it.
    if (shrunk.empty() && fs::path(name) == db) {
      shrunk = name;
      fs::resize_file(db, 0);
    }
    shown(file, name, percent, go_on);
  };

  EXPECT_TRUE(RunBackup());

  ASSERT_FALSE(shrunk.empty());
  // The job still succeeds, but the success text comes as a warning with the file's name, in place
  // of the plain information box.
  EXPECT_THAT(window.log, ::testing::Contains("warning Backup sucessful.\r" +
                                              std::string(kChangedWhileRead) + "\r" + shrunk));
  EXPECT_THAT(window.log, ::testing::Not(::testing::Contains("information Backup sucessful.")));
}

TEST_F(BackupToDiskTest, RefusalsLeaveSkypeRunningAndWriteNothing) {
  struct Case {
    const char* name;
    std::function<void(JobFixture&)> arrange;
    std::string box;
  };
  const std::vector<Case> cases = {
      {"no checked account",
       [](JobFixture& f) {
         f.platform.administrator = true;
         f.platform.SetUsers({"anna", "bob"});
       },
       std::string("information ") + kNoAccountsSelected},
      {"missing backup folder",
       [](JobFixture& f) { f.settings.backup_path = (f.home.home() / "gone").string(); },
       std::string("information ") + kBackupFolderMissing},
      {"folder with a blank after it", [](JobFixture& f) { f.settings.backup_path += " "; },
       std::string("information ") + kBackupFolderMissing},
      {"No to the question",
       [](JobFixture& f) {
         f.settings.confirm_skype_shutdown = true;
         f.script.QueueAnswer(false);
       },
       std::string("confirm ") + kFinishChatsQuestion},
  };
  MakeAccount("echo123");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The arrange steps may change the backup path. The copy gives the real folder to look into
    // afterwards and restores the settings for the next case.
    const SettingsModel saved = settings;
    // Undoes what the first case does to the platform, which would otherwise leave the later cases
    // without a checked account.
    platform.administrator = false;
    platform.SetUsers({"anna"});
    window.log.clear();
    // Must come before LoadAccounts, which copies the administrator flag and the user names into
    // the profile.
    c.arrange(*this);
    LoadAccounts();
    settings.run_skype_after_backup = true;
    FakeSkype skype;

    EXPECT_FALSE(RunBackup());

    EXPECT_FALSE(skype.Ended());
    // The box is the only entry: the refusal comes before the window is disabled or the timer
    // stopped.
    EXPECT_THAT(window.log, ElementsAre(c.box));
    EXPECT_THAT(FileNames(saved.backup_path), IsEmpty());
    EXPECT_THAT(last_backup_writes, IsEmpty());
    EXPECT_THAT(platform.opened, IsEmpty());
    settings = saved;
  }
}

TEST_F(BackupToDiskTest, FailureAtSecondOfThreeKeepsFirstArchiveTriesTheRestAndNamesThem) {
  for (const std::string account : {"echo123", "john.doe", "mary77"}) MakeAccount(account);
  LoadAccounts();
  settings.run_skype_after_backup = true;
  const DateTime old_backup = EncodeDateTime({2025, 1, 2, 3, 4, 6});
  // An older moment in memory and in the registry, so a failed run that touched either would show.
  last_backup_moment = old_backup;
  WriteLastBackup(platform, old_backup);
  const fs::path folder = settings.backup_path;
  const fs::path moved = home.home() / "moved backups";
  // The backup folder turns into a file between the first account and the second.
  window.on_position = [&](int position) {
    // Position 2 is reported when the first archive is finished and the second not yet begun, so
    // the rename carries one whole archive away.
    if (position != 2) return;
    fs::rename(folder, moved);
    // A plain file under the folder's name makes opening it fail with "Not a directory" rather
    // than with a missing folder.
    home.WriteFile(folder.filename().string(), "not a folder");
  };
  FakeSkype skype;

  EXPECT_FALSE(RunBackup());

  EXPECT_TRUE(skype.Ended());
  EXPECT_THAT(FileNames(moved), ElementsAre("Skype_echo123_2026 03 18 190005.bck"));
  EXPECT_TRUE(fs::is_regular_file(folder));
  const std::string error =
      "Cannot write to archive.\rCannot open the folder " + folder.string() + "/: Not a directory";
  const std::string named = std::string(kAccountsNotBackedUp) + "\rjohn.doe (" +
                            (SkypeFolder() / "john.doe").string() + ")\rmary77 (" +
                            (SkypeFolder() / "mary77").string() + ")";
  // The same error comes twice, once each for john.doe and mary77, which shows that the third
  // account is tried after the second fails. One closing box then names both.
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kError), ElementsAre(error, error, named));
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation), IsEmpty());
  EXPECT_THAT(last_backup_writes, IsEmpty());
  EXPECT_EQ(last_backup_moment, old_backup);
  EXPECT_EQ(StoredLastBackup(), old_backup);
  EXPECT_THAT(Tail(window.log, 5),
              ElementsAre("hide", "error " + named, "timer on", "enable", "free"));
  EXPECT_THAT(platform.opened, ElementsAre(kSkypeProgram));
}

// One account's archive that cannot be written (a folder stands at its name) once stopped the
// backup of every account: it fails with the reason, the others are written, and the end names
// the account with its folder.
TEST_F(BackupToDiskTest, OneAccountsFailureCostsTheOthersNothing) {
  for (const std::string account : {"echo123", "john.doe", "mary77"}) MakeAccount(account);
  const fs::path in_the_way = ArchivePath("john.doe");
  // The folder inside keeps the obstacle from being empty, so a plain remove or a rename over it
  // cannot clear the way.
  fs::create_directories(in_the_way / "kept");
  LoadAccounts();

  EXPECT_FALSE(RunBackup());

  // The middle name is the obstructing folder itself, not an archive: the listing includes
  // folders.
  EXPECT_THAT(FileNames(settings.backup_path), ElementsAre("Skype_echo123_2026 03 18 190005.bck",
                                                           "Skype_john.doe_2026 03 18 190005.bck",
                                                           "Skype_mary77_2026 03 18 190005.bck"));
  EXPECT_TRUE(fs::is_directory(in_the_way / "kept"));
  const std::vector<std::string> errors = script.Texts(ScriptedDialogs::Kind::kError);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(errors[0].starts_with("Cannot write to archive.\r")) << errors[0];
  EXPECT_EQ(errors[1], std::string(kAccountsNotBackedUp) + "\rjohn.doe (" +
                           (SkypeFolder() / "john.doe").string() + ")");
  EXPECT_THAT(last_backup_writes, IsEmpty());
}

TEST_F(BackupToDiskTest, FromTrayWithHiddenWindowShowsNoProgressAndNoSuccessBox) {
  MakeAccount("echo123");
  MakeAccount("john.doe");
  LoadAccounts();
  window.visible = false;
  FakeSkype skype;

  EXPECT_TRUE(RunBackup());

  EXPECT_TRUE(skype.Ended());
  EXPECT_EQ(FileNames(settings.backup_path).size(), 2u);
  EXPECT_EQ(window.progress_count, 0);
  // No progress window is made, so there is no "free" at the end either; the displayed moment is
  // still updated three times.
  EXPECT_THAT(window.log, ElementsAre("disable", "timer off", kDisplay, kDisplay, kDisplay,
                                      "timer on", "enable"));
  EXPECT_THAT(script.shown(), IsEmpty());
  EXPECT_THAT(last_backup_writes, ElementsAre(kJobMoment));
  EXPECT_THAT(platform.opened, IsEmpty());
}

TEST_F(BackupToDiskTest, EscapedErrorIsShownAfterClosingSteps) {
  MakeAccount("echo123");
  LoadAccounts();
  settings.run_skype_after_backup = true;
  // Throws from inside the job, at the first account, to stand for an error no step handles.
  window.on_position = [](int) { throw std::runtime_error("Out of memory."); };

  EXPECT_FALSE(RunBackup());

  // Unlike an ordinary failure, whose box opens before "timer on", this one is shown after the
  // window is usable again and the progress is freed.
  EXPECT_THAT(Tail(window.log, 5),
              ElementsAre("position 1", "timer on", "enable", "free", "error Out of memory."));
  // Starting Skype again is among the closing steps, so it happens even after an exception.
  EXPECT_THAT(platform.opened, ElementsAre(kSkypeProgram));
  EXPECT_THAT(last_backup_writes, IsEmpty());
}

}  // namespace
}  // namespace nv::test
