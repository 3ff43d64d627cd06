// SPDX-License-Identifier: GPL-3.0-or-later
// The window's FTP jobs run by the real nestorvault-cli under a throwaway home, against a real FTP
// server on 127.0.0.1.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/cli/job_program_fixture.h"
#include "tests/ftp/ftp_test_server.h"

namespace nv::test {
namespace {

// Runs backup, listing and restore through the real program against an FTP server that each test
// starts for itself. The set-up stores the server's address, login and folder in the settings, and
// the program, a separate process, learns of the server from there. The tests look at both ends
// directly on disk: the server's folder after a backup and the account's files after a restore.
// The server has to run before the settings are written, because its port goes into them.
class JobFtpProgramTest : public JobProgramTest {
 protected:
  void SetUp() override {
    JobProgramTest::SetUp();
    // A failed ASSERT in the base set-up returns only from that function, so it has to be asked
    // about here before going on.
    if (HasFatalFailure()) return;
    if (const std::string why = FtpTestServer::Unavailable(FtpServerKind::kPyftpdlib);
        !why.empty()) {
      // Without the FTP server an ordinary user's run is skipped, but a run as root fails, so
      // there the missing server cannot pass unnoticed.
      if (geteuid() != 0) GTEST_SKIP() << why;
      FAIL() << why;
    }
    server_ = std::make_unique<FtpTestServer>(FtpServerKind::kPyftpdlib);
    // Start returns an empty string on success and otherwise the reason, which the failed
    // comparison then prints.
    ASSERT_EQ(server_->Start(), "");
    fs::create_directories(server_->home() / "backups");
    // The FTP page as a user fills it in the window; the set-up made the program folder.
    ChangeSettings([this](SettingsModel& model) {
      model.ftp_host = "127.0.0.1";
      model.ftp_port = std::to_string(server_->port());
      model.ftp_user = FtpTestServer::kUser;
      model.ftp_password = FtpTestServer::kPassword;
      model.ftp_passive = true;
      // The path as the FTP client sees it, counted from the server's home; on disk it is the
      // folder that ServerFolder returns.
      model.ftp_folder = "/backups";
    });
  }

  fs::path ServerFolder() const { return server_->home() / "backups"; }

  std::unique_ptr<FtpTestServer> server_;
};

TEST_F(JobFtpProgramTest, BackupToFtpListAndRestoreFromTheServer) {
  // The account's files are recorded before anything runs, to be compared with what the restore
  // brings back.
  const auto anna = FilesBelow(AccountFolder("anna"));

  const Outcome backup = Cli({"backup", "--to", "ftp", "--accounts", "anna", "--yes"});
  ASSERT_EQ(backup.status, 0) << backup.err;
  EXPECT_TRUE(backup.err.ends_with("nestorvault-cli: Backup sent to FTP server.\n")) << backup.err;
  const std::vector<std::string> sent = SortedNames(ServerFolder());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].starts_with("Skype_anna_")) << sent[0];
  EXPECT_TRUE(fs::is_empty(BackupFolder())) << "the FTP backup keeps no copy on disk";
  // A file that is no archive is not listed.
  std::ofstream(ServerFolder() / "notes.txt") << "not an archive";

  const Outcome listed = Cli({"remote", "list"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // Only the archive is printed, although notes.txt now lies beside it in the same folder.
  EXPECT_EQ(listed.out, sent[0] + "\n");
  EXPECT_EQ(listed.err, "");

  const Outcome unknown = Cli({"remote", "restore", "--yes", "Skype_carol_1.bck"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_TRUE(
      unknown.err.ends_with("nestorvault-cli: There is no backup named "
                            "Skype_carol_1.bck in the FTP server's folder.\n"))
      << unknown.err;

  // With the account folder gone, a match at the end can only come from the files fetched from the
  // server.
  fs::remove_all(AccountFolder("anna"));
  const Outcome restore = Cli({"remote", "restore", "--yes", "--for-current-user", sent[0]});
  ASSERT_EQ(restore.status, 0) << restore.err;
  EXPECT_TRUE(restore.err.ends_with("nestorvault-cli: Restore successfully finished.\n"))
      << restore.err;
  EXPECT_EQ(FilesBelow(AccountFolder("anna")), anna);
  // Restoring reads from the server and removes nothing there.
  EXPECT_EQ(SortedNames(ServerFolder()), (std::vector<std::string>{sent[0], "notes.txt"}));
}

// "both" writes each archive once: the server gets the bytes of the backup folder's archive.
TEST_F(JobFtpProgramTest, BackupToBothSendsTheArchiveOfTheBackupFolder) {
  const Outcome backup = Cli({"backup", "--to", "both", "--accounts", "bob", "--yes"});
  ASSERT_EQ(backup.status, 0) << backup.err;
  EXPECT_TRUE(Contains(backup.err, "Do you want to continue? Yes (--yes)\n")) << backup.err;
  EXPECT_TRUE(backup.err.ends_with("nestorvault-cli: Backup sent to FTP server.\n")) << backup.err;
  const std::vector<std::string> on_disk = SortedNames(BackupFolder());
  ASSERT_EQ(on_disk.size(), 1u);
  EXPECT_TRUE(on_disk[0].starts_with("Skype_bob_")) << on_disk[0];
  // Fatal, because the next line uses the name from the backup folder to open the file on the
  // server.
  ASSERT_EQ(SortedNames(ServerFolder()), on_disk);
  EXPECT_EQ(ReadWholeFile(ServerFolder() / on_disk[0]), ReadWholeFile(BackupFolder() / on_disk[0]));
}

// A sealed backup sent to the server holds nothing readable there, and comes back with the key.
TEST_F(JobFtpProgramTest, SealedBackupToFtpRestoresWithTheKey) {
  // Follows the sealed path from end to end: create a key, put its line in the settings, back up,
  // then restore with the key file and its passphrase.
  const auto anna = FilesBelow(AccountFolder("anna"));
  const std::string key = (home_.home() / "anna.key").string();
  const std::string pass = home_.WriteFile("pass", "right words\n").string();
  const Outcome made = Cli({"key", "create", "--passphrase-file", pass, key});
  ASSERT_EQ(made.status, 0) << made.err;
  // What key create prints on standard output goes into the setting as it is, so the output itself
  // must be usable there.
  ChangeSettings([&](SettingsModel& model) { model.seal_for = made.out; });

  const Outcome backup = Cli({"backup", "--to", "ftp", "--accounts", "anna", "--yes"});
  ASSERT_EQ(backup.status, 0) << backup.err;
  const std::vector<std::string> sent = SortedNames(ServerFolder());
  ASSERT_EQ(sent.size(), 1u);
  const std::string on_server = ReadWholeFile(ServerFolder() / sent[0]);
  // The sealed form is recognised by its first four bytes. The search after it makes sure that a
  // message text from the account does not appear in the clear.
  EXPECT_TRUE(on_server.starts_with(std::string("NVS\xC5", 4)));
  EXPECT_EQ(on_server.find("anna message"), std::string::npos);

  fs::remove_all(AccountFolder("anna"));
  // The backup needed only the key line from the settings; restoring also needs the key file and
  // the file with its passphrase.
  const Outcome restore = Cli({"remote", "restore", "--yes", "--for-current-user", "--key", key,
                               "--passphrase-file", pass, sent[0]});
  ASSERT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(FilesBelow(AccountFolder("anna")), anna);
}

}  // namespace
}  // namespace nv::test
