// SPDX-License-Identifier: GPL-3.0-or-later
// The scheduled job with real archives in temporary folders and a recording FTP client.
#include "jobs/scheduled_backup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup/seal_keys.h"
#include "backup/sealed_volume.h"
#include "ftp/ftp_session.h"
#include "jobs/job_messages.h"
#include "tests/jobs/scheduled_fixture.h"
#include "tests/support/faulty_file_system.h"

namespace nv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kDisplay = "lData 2026 03 18 19:00:05";
// "Last backup" of the FTP part: the moment of writing, after ending Skype (150 ms).
const DateTime kAfterSkypeEnded = kJobMoment + 150 / 86'400'000.0;

class ScheduledBackupTest : public ScheduledFixture {
 public:
  ScheduledBackupTest() {
    MakeAccount("echo123");
    MakeAccount("john.doe");
    LoadAccounts();
    settings.run_skype_after_backup = true;
  }
  std::string Remote(const std::string& account) const {
    return ArchiveNameOnServer(account, kJobStamp);
  }
  std::string Copy(const std::string& account) const {
    return settings.program_folder + Remote(account);
  }
};

TEST_F(ScheduledBackupTest, DiskWithVisibleWindowShowsProgressAndSuccess) {
  FakeSkype skype;

  const ScheduledRun run = RunScheduled();

  EXPECT_TRUE(run.latch);
  EXPECT_TRUE(run.succeeded);
  EXPECT_TRUE(skype.Ended());
  EXPECT_THAT(FileNames(settings.backup_path), ElementsAre("Skype_echo123_2026 03 18 190005.bck",
                                                           "Skype_john.doe_2026 03 18 190005.bck"));
  EXPECT_THAT(window.log,
              ElementsAre("disable", "progress", "show", "caption Please wait... compressing data.",
                          "position 1", kDisplay, "position 2", kDisplay, kDisplay, "hide",
                          "information Backup sucessful.", "timer on", "enable", "free"));
  EXPECT_THAT(last_backup_writes, ElementsAre(kJobMoment));
  EXPECT_EQ(StoredLastBackup(), kJobMoment);
  EXPECT_EQ(last_backup_moment, kJobMoment);
  EXPECT_THAT(platform.opened, ElementsAre(kSkypeProgram));
  EXPECT_THAT(recording_ftp.calls, IsEmpty());
}

// The weekly backup seals what it writes as the window's backups do, without any secret; a line
// that cannot seal ends it before Skype is touched or anything written.
TEST_F(ScheduledBackupTest, SealsForTheLineOfTheOptionsPage) {
  const PrivateKey key = MakeKeyPair();
  settings.seal_for = PublicKeyLine(key.public_key);
  {
    FakeSkype skype;
    ASSERT_TRUE(RunScheduled().succeeded);
  }
  const std::vector<std::string> names = FileNames(settings.backup_path);
  ASSERT_EQ(names.size(), 2u);
  for (const std::string& name : names) {
    EXPECT_TRUE(Content(fs::path(settings.backup_path) / name).starts_with(seal::kMagic)) << name;
  }
  fs::remove_all(settings.backup_path);
  fs::create_directories(settings.backup_path);
  settings.seal_for = "nvseal1:not a key";
  FakeSkype skype;
  EXPECT_FALSE(RunScheduled().succeeded);
  EXPECT_FALSE(skype.Ended());
  EXPECT_THAT(FileNames(settings.backup_path), IsEmpty());
}

// From the tray: nothing of the window moves but its enabled state, and no success box.
TEST_F(ScheduledBackupTest, HiddenWindowShowsNoProgressAndNoSuccessBox) {
  struct Case {
    int destination;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {kAutoBackupToDisk, {"disable", kDisplay, kDisplay, kDisplay, "timer on", "enable"}},
      {kAutoBackupToFtp,
       {"disable", kDisplay, kDisplay, "lData 2026 03 18 19:00:05", "timer on", "enable"}},
  };
  window.visible = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    window.log.clear();
    settings.autobackup_to = c.destination;
    clock.Set(kJobMoment);

    EXPECT_TRUE(RunScheduled().succeeded);

    EXPECT_EQ(window.log, c.log);
    EXPECT_EQ(window.progress_count, 0);
    EXPECT_THAT(script.shown(), IsEmpty());
  }
}

TEST_F(ScheduledBackupTest, FtpPacksSendsAndRemovesEachCopyInTurn) {
  settings.autobackup_to = kAutoBackupToFtp;
  control.expected_size = 1234;
  control.abort_requested = true;  // left by an earlier job
  FakeSkype skype;

  const ScheduledRun run = RunScheduled();

  EXPECT_TRUE(run.succeeded);
  EXPECT_TRUE(skype.Ended());
  EXPECT_THAT(
      recording_ftp.calls,
      ElementsAre("Connect", "ChangeDir /backups", "ChangeDir /backups",
                  "Put " + Copy("echo123") + " " + Remote("echo123"), "Size " + Remote("echo123"),
                  "ChangeDir /backups", "Put " + Copy("john.doe") + " " + Remote("john.doe"),
                  "Size " + Remote("john.doe"), "Disconnect"));
  EXPECT_EQ(recording_ftp.Login().address.host, "ftp.example.org");
  EXPECT_EQ(recording_ftp.Login().password, "Secret 42");
  EXPECT_EQ(control.expected_size, -1);
  EXPECT_FALSE(control.abort_requested);
  EXPECT_THAT(FileNames(settings.program_folder), IsEmpty());
  EXPECT_THAT(FileNames(settings.backup_path), IsEmpty());
  EXPECT_THAT(
      window.log,
      ElementsAre("disable", "progress", "show", "caption Please wait... connecting to server.",
                  "max 2", "abort off", "caption Please wait... compressing data.", "position 1",
                  kDisplay, "abort on", "caption Please wait... sending data.", "abort off",
                  "caption Please wait... compressing data.", "position 2", kDisplay, "abort on",
                  "caption Please wait... sending data.", "lData 2026 03 18 19:00:05", "hide",
                  "information Backup sent to FTP server.", "timer on", "enable", "free"));
  // Written when the last upload is done, not the stamp's moment; the connection is closed
  // with its pause.
  EXPECT_THAT(last_backup_writes, ElementsAre(kAfterSkypeEnded));
  EXPECT_THAT(clock.pauses(), ElementsAre(150, kCloseFtpPauseMs, 150));
  EXPECT_THAT(platform.opened, ElementsAre(kSkypeProgram));
}

// The server is not changed, the local copy stays for the user, and the connection stays open
// for the next FTP job.
TEST_F(ScheduledBackupTest, ErrorWhileSendingShowsHiddenWindowThenEndsTheWholeJob) {
  settings.autobackup_to = kAutoBackupToFtp;
  window.visible = false;
  recording_ftp.put_result = MakeError("Connection lost.");

  const ScheduledRun run = RunScheduled();

  EXPECT_FALSE(run.succeeded);
  EXPECT_FALSE(run.latch);
  EXPECT_EQ(run.failure, "Connection lost.");
  EXPECT_THAT(recording_ftp.calls,
              ElementsAre("Connect", "ChangeDir /backups", "ChangeDir /backups",
                          "Put " + Copy("echo123") + " " + Remote("echo123")));
  EXPECT_TRUE(recording_ftp.connected);
  EXPECT_THAT(FileNames(settings.program_folder), IsEmpty());  // no transfer copy left
  // The failure, then the accounts that did not reach the server.
  EXPECT_THAT(Tail(window.log, 5),
              ElementsAre(kDisplay, "show window",
                          "error Error raised, with message: Connection lost.\r" +
                              std::string(kAccountsNotSent) + "\recho123 (" +
                              (SkypeFolder() / "echo123").string() + ")\rjohn.doe (" +
                              (SkypeFolder() / "john.doe").string() + ")",
                          "timer on", "enable"));
  EXPECT_THAT(last_backup_writes, IsEmpty());
  EXPECT_THAT(platform.opened, ElementsAre(kSkypeProgram));
}

// Connecting and entering the folder end the job through the closing steps; then the default error
// box shows the failure as it is.
TEST_F(ScheduledBackupTest, FtpStepFailuresAreShownAfterTheClosingSteps) {
  struct Case {
    const char* name;
    void (*arrange)(RecordingFtpClient&, RecordingWindow&);
    std::string error;
  };
  const std::vector<Case> cases = {
      {"connect",
       [](RecordingFtpClient& c, RecordingWindow&) { c.connect_result = MakeError("Refused."); },
       "Refused."},
      {"folder",
       [](RecordingFtpClient& c, RecordingWindow&) {
         c.change_dir_result = MakeError("550 No such folder.");
       },
       "550 No such folder."},
  };
  settings.autobackup_to = kAutoBackupToFtp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recording_ftp = RecordingFtpClient();
    window = RecordingWindow();
    script.Clear();
    c.arrange(recording_ftp, window);

    const ScheduledRun run = RunScheduled();

    EXPECT_FALSE(run.succeeded);
    EXPECT_EQ(run.failure, c.error);
    EXPECT_THAT(Tail(window.log, 4), ElementsAre("timer on", "enable", "free", "error " + c.error));
    EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation), IsEmpty());
    EXPECT_THAT(last_backup_writes, IsEmpty());
  }
}

// The client leaves nothing of a stopped upload on the server; the job sends no more and deletes
// nothing.
TEST_F(ScheduledBackupTest, AbortDuringAnUploadSendsNoMore) {
  settings.autobackup_to = kAutoBackupToFtp;
  // The Abort button is clicked while the first account is sent.
  window.on_position = [this](int position) { control.abort_requested = position == 1; };

  const ScheduledRun run = RunScheduled();

  EXPECT_FALSE(run.succeeded);
  EXPECT_EQ(run.failure, "");
  EXPECT_THAT(recording_ftp.calls,
              ElementsAre("Connect", "ChangeDir /backups", "ChangeDir /backups",
                          "Put " + Copy("echo123") + " " + Remote("echo123"), "Disconnect"));
  EXPECT_THAT(FileNames(settings.program_folder), IsEmpty());
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation),
              ElementsAre("Connection with FTP server aborted by user."));
  EXPECT_THAT(last_backup_writes, IsEmpty());
}

TEST_F(ScheduledBackupTest, ClientThatStaysUnconnectedEndsTheFtpPartSilently) {
  settings.autobackup_to = kAutoBackupToDiskAndFtp;
  window.visible = false;
  // A connect that reports success but leaves no connection.
  class Unconnected final : public FtpClient {
   public:
    explicit Unconnected(RecordingFtpClient& inner) : inner_(inner) {}
    void SetLogin(const FtpLogin& login) override { inner_.SetLogin(login); }
    const FtpLogin& Login() const override { return inner_.Login(); }
    void SetProxy(const FtpProxySettings& proxy) override { inner_.SetProxy(proxy); }
    const FtpProxySettings& Proxy() const override { return inner_.Proxy(); }
    void SetWorkEvents(FtpWorkEvents events) override { inner_.SetWorkEvents(std::move(events)); }
    Result<void> Connect() override {
      inner_.calls.push_back("Connect");
      return {};
    }
    bool Connected() override { return false; }
    Result<void> ChangeDir(const std::string& f) override { return inner_.ChangeDir(f); }
    Result<void> Put(const std::string& l, const std::string& r) override {
      return inner_.Put(l, r);
    }
    Result<std::vector<std::string>> List(const std::string& m) override { return inner_.List(m); }
    std::int32_t Size(const std::string& n) override { return inner_.Size(n); }
    Result<void> Get(const std::string& r, const std::string& l) override {
      return inner_.Get(r, l);
    }
    Result<void> Delete(const std::string& n) override { return inner_.Delete(n); }
    void Abort() override { inner_.Abort(); }
    void Disconnect() override { inner_.Disconnect(); }

   private:
    RecordingFtpClient& inner_;
  };
  Unconnected unconnected(recording_ftp);
  ftp = &unconnected;

  const ScheduledRun run = RunScheduled();

  // The disk part did its work and holds the latch; the FTP part did nothing.
  EXPECT_TRUE(run.latch);
  EXPECT_FALSE(run.succeeded);
  EXPECT_EQ(run.failure, "no connection to the FTP server.");
  EXPECT_THAT(recording_ftp.calls, ElementsAre("Connect"));
  EXPECT_EQ(FileNames(settings.backup_path).size(), 2u);
  EXPECT_THAT(script.shown(), IsEmpty());
}

// The refusals change nothing but the closing steps, which start Skype with CheckBox1.
TEST_F(ScheduledBackupTest, RefusalsLeaveSkypeRunningAndTellTheCause) {
  struct Case {
    const char* name;
    void (*arrange)(ScheduledFixture&);
    std::vector<std::string> boxes;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"no checked account",
       [](ScheduledFixture& f) {
         f.platform.administrator = true;
         f.platform.SetUsers({"anna", "bob"});
         f.LoadAccounts();
       },
       {kNoAccountsSelected},
       "Number of selected Skype accounts for backup is 0. Cannot continue."},
      {"blank host for disk",
       [](ScheduledFixture& f) { f.settings.ftp_host = ""; },
       {kNotEnoughFtpData},
       kNotEnoughFtpData},
      // Refused before the disk part: the host field names no server, as a blank one names none.
      {"unknown protocol for disk and FTP",
       [](ScheduledFixture& f) {
         f.settings.autobackup_to = kAutoBackupToDiskAndFtp;
         f.settings.ftp_host = "http://ftp.example.org";
       },
       {},
       "Unknown protocol \"http://\" in the FTP host: use a plain host name, ftp://, ftps:// or "
       "sftp://."},
      {"no destination",
       [](ScheduledFixture& f) { f.settings.autobackup_to = -1; },
       {},
       "\"Backup to:\" names no destination."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SettingsModel saved = settings;
    script.Clear();
    platform.opened.clear();
    c.arrange(*this);
    FakeSkype skype;

    const ScheduledRun run = RunScheduled();

    EXPECT_FALSE(run.succeeded);
    EXPECT_FALSE(run.latch);
    EXPECT_EQ(run.failure, c.failure);
    EXPECT_EQ(script.Texts(ScriptedDialogs::Kind::kInformation), c.boxes);
    EXPECT_FALSE(skype.Ended());
    EXPECT_THAT(platform.opened, ElementsAre(kSkypeProgram));
    EXPECT_THAT(FileNames(settings.backup_path), IsEmpty());
    EXPECT_THAT(recording_ftp.calls, IsEmpty());
    settings = saved;
    platform.administrator = false;
    platform.SetUsers({"anna"});
    LoadAccounts();
  }
}

// Every account is tried (a box from the archive for each); the run names the first that failed.
TEST_F(ScheduledBackupTest, FailedArchivesKeepTheLatchClearAndTheFirstIsNamed) {
  settings.backup_path = (home.home() / "gone").string();

  const ScheduledRun run = RunScheduled();

  EXPECT_FALSE(run.latch);
  EXPECT_FALSE(run.succeeded);
  EXPECT_THAT(run.failure, ::testing::StartsWith("the archive of echo123 was not written: "
                                                 "Cannot write to archive."));
  EXPECT_EQ(script.Texts(ScriptedDialogs::Kind::kError).size(), 2u);  // echo123 and john.doe
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation), IsEmpty());
  EXPECT_THAT(last_backup_writes, IsEmpty());
  EXPECT_THAT(Tail(window.log, 4), ElementsAre("hide", "timer on", "enable", "free"));
}

// An archive that cannot be read back is a failed account, named for the tray, and goes; the
// other account's stays.
TEST_F(ScheduledBackupTest, DamagedArchiveIsAFailedAccountNamedForTheTray) {
  FaultyFileSystem files;
  files.Fail(FaultyFileSystem::Op::kRead, Remote("john.doe"), SystemError::kInputOutput);

  const ScheduledRun run = RunScheduled();

  EXPECT_FALSE(run.succeeded);
  EXPECT_THAT(run.failure, ::testing::StartsWith("the archive of john.doe is damaged: Cannot "
                                                 "read archive. " +
                                                 ArchivePath("john.doe") + ": "));
  EXPECT_THAT(FileNames(settings.backup_path), ElementsAre(Remote("echo123")));
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation), IsEmpty());
  EXPECT_THAT(last_backup_writes, IsEmpty());
}

}  // namespace
}  // namespace nv::test
