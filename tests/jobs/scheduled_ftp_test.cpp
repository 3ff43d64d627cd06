// SPDX-License-Identifier: GPL-3.0-or-later
// The scheduled job's FTP destinations against a real FTP server on 127.0.0.1, with real
// archives in temporary folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jobs/job_messages.h"
#include "jobs/scheduled_backup.h"
#include "tests/ftp/ftp_fixture.h"
#include "tests/jobs/scheduled_fixture.h"

namespace nv::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

class ScheduledFtpTest : public ScheduledFixture {
 public:
  void SetUp() override {
    net.StartServer(FtpServerKind::kPyftpdlib, server_options);
    if (IsSkipped() || HasFatalFailure()) return;
    net.MakeClient();
    settings.ftp_host = net.fields.host;
    settings.ftp_port = net.fields.port;
    settings.ftp_user = net.fields.user;
    settings.ftp_password = net.fields.password;
    settings.ftp_folder = net.fields.folder;
    settings.ftp_passive = true;
    ftp = net.client.get();
  }

  std::vector<std::string> RemoteNames() const { return FileNames(net.Remote("backups")); }
  std::string Uploaded(const std::string& account) const {
    return Content(net.Remote("backups/" + ArchiveNameOnServer(account, kJobStamp)));
  }

  FtpServerOptions server_options;
  FtpFixture net;
};

// A server that tells another size than it was sent.
class ScheduledShortUploadTest : public ScheduledFtpTest {
 public:
  ScheduledShortUploadTest() { server_options.size_reply = "10"; }
};

// The server gets what the disk part wrote: the account changes between the disk archive and
// the transfer copy, and the bytes that arrive are those of the disk archive.
TEST_F(ScheduledFtpTest, DiskAndFtpSendsTheArchiveOfTheDiskPart) {
  MakeAccount("echo123");
  MakeAccount("john.doe");
  LoadAccounts();
  settings.autobackup_to = kAutoBackupToDiskAndFtp;
  bool changed = false;
  pump = [&] {
    // "max 2" is set only when the FTP part begins.
    if (changed || std::find(window.log.begin(), window.log.end(), "max 2") == window.log.end())
      return;
    WriteSkypeFile("echo123/main.db", "written after the disk part");
    changed = true;
  };

  const ScheduledRun run = RunScheduled();

  ASSERT_TRUE(changed);
  EXPECT_TRUE(run.succeeded);
  EXPECT_THAT(RemoteNames(), ElementsAre("Skype_echo123_2026 03 18 190005.bck",
                                         "Skype_john.doe_2026 03 18 190005.bck"));
  for (const std::string account : {"echo123", "john.doe"}) {
    SCOPED_TRACE(account);
    EXPECT_EQ(Uploaded(account), Content(ArchivePath(account)));
  }
  EXPECT_EQ(FileNames(settings.backup_path), RemoteNames());
  EXPECT_THAT(FileNames(settings.program_folder), IsEmpty());
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation),
              ElementsAre("Backup sent to FTP server."));
  ASSERT_EQ(last_backup_writes.size(), 2u);
  EXPECT_EQ(last_backup_writes[0], kJobMoment);
  EXPECT_GT(last_backup_writes[1], kJobMoment);
  EXPECT_FALSE(net.client->Connected());
}

// "Keep backups" in both places: each part deletes the older archives where it wrote, and only
// those of the accounts it backed up.
TEST_F(ScheduledFtpTest, DiskAndFtpDeleteTheOldArchivesInBothPlaces) {
  MakeAccount("echo123");
  LoadAccounts();
  settings.autobackup_to = kAutoBackupToDiskAndFtp;
  settings.keep_backups = 1;
  const std::vector<fs::path> places = {settings.backup_path, net.Remote("backups")};
  const std::string old = NameAt("echo123", kJobMoment - 7);
  const std::string other = NameAt("john.doe", kJobMoment - 7);
  for (const fs::path& place : places) {
    WriteOldArchive(place / old);
    WriteOldArchive(place / other);
  }

  const ScheduledRun run = RunScheduled();

  EXPECT_TRUE(run.succeeded);
  for (const fs::path& place : places)
    EXPECT_THAT(FileNames(place), ElementsAre(NameAt("echo123", kJobMoment), other)) << place;
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation),
              ElementsAre("Backup sent to FTP server."));
}

// Sending an archive that the disk part could not write ends the job with the error; the
// connection stays open for the next FTP job.
TEST_F(ScheduledFtpTest, DiskAndFtpWithFailingDiskPartEndsOnTheErrorWhileSending) {
  MakeAccount("echo123");
  LoadAccounts();
  settings.autobackup_to = kAutoBackupToDiskAndFtp;
  settings.backup_path = (home.home() / "gone").string();
  window.visible = false;

  const ScheduledRun run = RunScheduled();

  EXPECT_FALSE(run.succeeded);
  EXPECT_FALSE(run.latch);
  const std::vector<std::string> errors = script.Texts(ScriptedDialogs::Kind::kError);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_THAT(errors[0], ::testing::StartsWith("Cannot write to archive."));
  EXPECT_THAT(errors[1], ::testing::StartsWith(kErrorRaisedPrefix));
  EXPECT_THAT(errors[1], ::testing::HasSubstr("gone/Skype_echo123_2026 03 18 190005.bck"));
  EXPECT_THAT(window.log, Contains("show window"));
  EXPECT_THAT(Tail(window.log, 3), ElementsAre("error " + errors[1], "timer on", "enable"));
  EXPECT_THAT(RemoteNames(), IsEmpty());
  EXPECT_THAT(last_backup_writes, IsEmpty());
  EXPECT_TRUE(net.client->Connected());
}

// The Abort button was clicked during the second of three uploads, and the transfer came back
// normally: that file goes from the server, the third is not sent.
// The abort comes when the second archive is on its way but lets it end: the server has it whole,
// and it stays; the third is not sent.
TEST_F(ScheduledFtpTest, AbortDuringTheSecondOfThreeKeepsTheWholeArchiveAndSendsNoMore) {
  for (const std::string account : {"echo123", "john.doe", "mary77"}) MakeAccount(account);
  LoadAccounts();
  settings.autobackup_to = kAutoBackupToFtp;
  net.on_work = [&](std::int32_t) {
    if (net.work_begin.size() == 2) control.abort_requested = true;
  };

  const ScheduledRun run = RunScheduled();

  EXPECT_FALSE(run.succeeded);
  EXPECT_THAT(RemoteNames(), ElementsAre("Skype_echo123_2026 03 18 190005.bck",
                                         "Skype_john.doe_2026 03 18 190005.bck"));
  EXPECT_THAT(net.server->Commands(), Not(Contains("DELE Skype_john.doe_2026 03 18 190005.bck")));
  EXPECT_THAT(net.server->Commands(),
              Not(Contains("STOR Skype_mary77_2026 03 18 190005.bck.nvpart")));
  EXPECT_THAT(FileNames(settings.program_folder), IsEmpty());
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation),
              ElementsAre("Connection with FTP server aborted by user."));
  EXPECT_THAT(last_backup_writes, IsEmpty());
  EXPECT_FALSE(net.client->Connected());
}

// A copy that lost bytes on the way is no backup: the job fails as on a refused upload, and the
// copy goes from the server.
TEST_F(ScheduledShortUploadTest, ShortCopyOnTheServerFailsTheJobAndIsDeleted) {
  MakeAccount("echo123");
  LoadAccounts();
  settings.autobackup_to = kAutoBackupToFtp;

  const ScheduledRun run = RunScheduled();

  EXPECT_FALSE(run.succeeded);
  const std::vector<std::string> errors = script.Texts(ScriptedDialogs::Kind::kError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], ::testing::StartsWith(std::string(kErrorRaisedPrefix) +
                                               "The server holds 10 bytes of "
                                               "Skype_echo123_2026 03 18 190005.bck instead of "));
  EXPECT_THAT(net.server->Commands(), Contains("DELE Skype_echo123_2026 03 18 190005.bck"));
  EXPECT_THAT(RemoteNames(), IsEmpty());
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation), IsEmpty());
  EXPECT_THAT(last_backup_writes, IsEmpty());
}

}  // namespace
}  // namespace nv::test
