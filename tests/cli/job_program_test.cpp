// SPDX-License-Identifier: GPL-3.0-or-later
// The window's disk jobs run by the real nestorvault-cli under a throwaway home.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/job_program_fixture.h"

namespace nv::test {
namespace {

// The set-up leaves "Confirm Skype shut down" on: the backup asks first.
TEST_F(JobProgramTest, BackupToDiskThenRestoreBringsTheAccountsBack) {
  // Both snapshots are taken before any command runs and hold each file's relative path and bytes.
  // Comparing them again at the end catches a changed file, a missing one and an extra one alike.
  const auto anna = FilesBelow(AccountFolder("anna"));
  const auto bob = FilesBelow(AccountFolder("bob"));

  // There is no --yes here, and the child reads /dev/null, so the shut-down question cannot be
  // answered and counts as No. The whole of standard error is compared, which pins the reason
  // given for that No.
  const Outcome refused = Cli({"backup", "--to", "disk", "--accounts", "anna,bob"});
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_EQ(refused.err,
            "nestorvault-cli: Please, finish all Skype chats.\nDo you want to continue? No "
            "(nobody to ask on a terminal; --yes answers Yes)\n");
  EXPECT_TRUE(fs::is_empty(BackupFolder()));

  // This line mixes the spellings on purpose: `--to=disk` against `--to disk` above, a repeated
  // --accounts against the comma list, and -y for --yes. Both accounts must still be backed up.
  const Outcome backup = Cli({"backup", "--to=disk", "--accounts", "anna", "--accounts=bob", "-y"});
  ASSERT_EQ(backup.status, 0) << backup.err;
  EXPECT_EQ(backup.out, "");
  EXPECT_TRUE(Contains(backup.err, "Do you want to continue? Yes (--yes)\n")) << backup.err;
  EXPECT_TRUE(backup.err.ends_with("nestorvault-cli: Backup sucessful.\n")) << backup.err;
  std::vector<std::string> archives;
  for (const std::string& name : SortedNames(BackupFolder()))
    archives.push_back((BackupFolder() / name).string());
  // The checks by index, and the restore further down, count on anna's archive coming before bob's
  // in the sorted names.
  ASSERT_EQ(archives.size(), 2u);
  EXPECT_TRUE(fs::path(archives[0]).filename().string().starts_with("Skype_anna_"));
  EXPECT_TRUE(fs::path(archives[1]).filename().string().starts_with("Skype_bob_"));
  // A fresh set-up stores 0 as the last backup, so a value above zero can only come from the
  // backup run.
  EXPECT_GT(LoadedSettings().last_backup, 0) << "the job stores the moment of the backup";

  // Two kinds of loss are prepared: a file with other content, which the restore must overwrite,
  // and a whole account folder that it must create again.
  home_.WriteFile(".Skype/anna/main.db", "changed since");
  fs::remove_all(AccountFolder("bob"));
  const Outcome restore = Cli({"restore", "--for-current-user", "--yes", archives[0], archives[1]});
  ASSERT_EQ(restore.status, 0) << restore.err;
  EXPECT_TRUE(restore.err.ends_with("nestorvault-cli: Restore successfully finished.\n"))
      << restore.err;
  EXPECT_EQ(FilesBelow(AccountFolder("anna")), anna);
  EXPECT_EQ(FilesBelow(AccountFolder("bob")), bob);
}

// A backup ends every Skype it sees. The tests run it with a process list of its own, so a Skype
// beside them (the user's own, or a stand-in of a test running beside this one) lives on.
TEST_F(JobProgramTest, BackupsOfTheTestsEndNoSkypeBesideThem) {
  if (OwnProcessListOptions().empty()) GTEST_SKIP() << "no process list of its own (unshare)";
  TempDir dir;
  const fs::path program = dir.path() / "skype";
  fs::copy_file("/bin/sleep", program);
  const pid_t skype = fork();
  if (skype == 0) {
    execl(program.c_str(), "skype", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The process list names it once exec is done.
  const fs::path exe = "/proc/" + std::to_string(skype) + "/exe";
  for (int i = 0; i < 500; ++i) {
    std::error_code error;
    if (fs::read_symlink(exe, error).filename() == "skype") break;
    usleep(2000);
  }

  const Outcome backup = Cli({"backup", "--to", "disk", "--accounts", "anna", "--yes"});
  EXPECT_EQ(backup.status, 0) << backup.err;
  EXPECT_EQ(waitpid(skype, nullptr, WNOHANG), 0) << "the Skype beside the tests was ended";
  kill(skype, SIGKILL);
  waitpid(skype, nullptr, 0);
}

// With "Seal archives for:" set, the backup needs no secret; the restore opens it with --key and
// the passphrase file, and refuses a wrong passphrase writing nothing.
TEST_F(JobProgramTest, SealedBackupRestoresWithTheKeyAndPassphraseFile) {
  const auto anna = FilesBelow(AccountFolder("anna"));
  const std::string key = (home_.home() / "anna.key").string();
  const std::string pass = home_.WriteFile("pass", "right words\n").string();
  const std::string wrong = home_.WriteFile("wrong", "wrong words\n").string();
  const Outcome made = Cli({"key", "create", "--passphrase-file", pass, key});
  ASSERT_EQ(made.status, 0) << made.err;
  // The backup below gets neither a key nor a recipient on its command line. What `key create`
  // printed reaches it through this saved setting alone.
  ChangeSettings([&](SettingsModel& model) { model.seal_for = made.out; });

  const Outcome backup = Cli({"backup", "--to", "disk", "--accounts", "anna", "--yes"});
  ASSERT_EQ(backup.status, 0) << backup.err;
  const std::vector<std::string> names = SortedNames(BackupFolder());
  ASSERT_EQ(names.size(), 1u);
  const std::string archive = (BackupFolder() / names[0]).string();
  EXPECT_TRUE(ReadWholeFile(archive).starts_with(std::string("NVS\xC5", 4)));

  // The folder goes before the refused restore, so its absence afterwards shows that the wrong
  // passphrase led to no writing at all.
  fs::remove_all(AccountFolder("anna"));
  const Outcome refused = Cli({"restore", "--for-current-user", "--yes", "--key", key,
                               "--passphrase-file", wrong, archive});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(Contains(refused.err, "The passphrase is wrong")) << refused.err;
  EXPECT_FALSE(fs::exists(AccountFolder("anna")));

  // The options are joined with `=` this time, while the refused run passed them as separate
  // arguments.
  const Outcome restore = Cli({"restore", "--for-current-user", "--yes", "--key=" + key,
                               "--passphrase-file=" + pass, archive});
  ASSERT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(FilesBelow(AccountFolder("anna")), anna);
  // --key is for this run: the settings keep their own key file.
  EXPECT_EQ(LoadedSettings().private_key_file, "");
}

// The refusals and failures of the jobs, with the window's texts, end with status 1 and write
// nothing.
TEST_F(JobProgramTest, RefusalsAndFailuresEndWithStatusOneAndTheWindowsText) {
  // One command line that must fail: `what` names it in the trace, `args` goes to Cli, and `ends`
  // is compared with the tail only, so lines printed earlier, such as an answered question, do not
  // matter.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string ends;  // the last lines of standard error
  };
  const std::string gone = (home_.home() / "gone.bck").string();
  // Of the three backup cases only the last leaves out --to, so it is the one that depends on the
  // saved "Backup to:" changed below the table.
  const Case cases[] = {
      {"an unknown account",
       {"backup", "--to", "disk", "--accounts", "anna,carol", "--yes"},
       "nestorvault-cli: There is no Skype account named carol.\n"},
      {"no FTP page",
       {"backup", "--to", "ftp", "--accounts", "anna", "--yes"},
       "nestorvault-cli: Not enought data to connent to FTP server. Cannot continue.\n"},
      {"no destination chosen",
       {"backup", "--accounts", "anna", "--yes"},
       "nestorvault-cli: \"Backup to:\" names no destination. Cannot continue.\nChoose one on "
       "the Options page, or give --to disk, ftp or both.\n"},
      {"a vanished archive",
       {"restore", "--yes", "--for-current-user", gone},
       "nestorvault-cli: Restore error! (" + gone + ")\nCannot open " + gone +
           ": No such file or directory\n"},
  };
  // A "Backup to:" that names none of the three.
  ChangeSettings([](SettingsModel& model) { model.autobackup_to = 7; });
  // The cases share one home. The empty-folder check after each run therefore also guarantees that
  // the next case starts without archives.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = Cli(c.args);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(run.err.ends_with(c.ends)) << run.err;
    EXPECT_TRUE(fs::is_empty(BackupFolder()));
  }

  // fs::remove deletes a directory only when it is empty, which the loop has just checked.
  fs::remove(BackupFolder());
  const Outcome no_folder = Cli({"backup", "--to", "disk", "--accounts", "anna", "--yes"});
  EXPECT_EQ(no_folder.status, 1);
  // The complete text is compared, so no question may appear before it: the missing folder is
  // reported before anybody is asked about Skype.
  EXPECT_EQ(no_folder.err, "nestorvault-cli: Backup folder dose not exist. Cannot continue.\n");
}

}  // namespace
}  // namespace nv::test
