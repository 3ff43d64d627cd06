// SPDX-License-Identifier: GPL-3.0-or-later
// The backup to FTP over a recording client: what it asks of the client and shows the user.
#include "jobs/backup_to_ftp.h"
#include "jobs/job_messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "ftp/ftp_session.h"
#include "jobs/ftp_job_window.h"
#include "tests/jobs/ftp_job_fixture.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/recording_ftp_client.h"

namespace nv::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs the backup to FTP with a client that records instead of sending, and compares its calls,
// the window log and the files left behind. For each account the job writes a transfer copy into
// the program folder, enters the server folder, sends the copy, asks for its size there and
// deletes the copy. The client lists its calls in order, keeps the sent bytes by server name and
// runs on_call during a call, which is where the tests look at the disk, inject faults or click
// Abort. Accounts, settings and hooks must be ready before RunFtpBackup().
const std::string kDisplay = "lData 2026 03 18 19:00:05";
const std::string kSentBox = std::string("information ") + kBackupSentToFtp;
const std::string kAbortBox = std::string("information ") + kFtpAbortedByUser;

// A DateTime counts in days, and a day has 86,400,000 ms, so 150 ms adds about 0.0000017.
DateTime After(int ms) { return kJobMoment + ms / 86'400'000.0; }

// Adds a fresh recording client to the FTP fixture for each test, along with the text of the
// upload call the client is expected to record.
class BackupToFtpTest : public FtpJobFixture {
 public:
  void MakeAccounts(std::initializer_list<const char*> names) {
    for (const char* name : names) MakeAccount(name);
    LoadAccounts();
  }
  std::string Put(const std::string& account) const {
    return "Put " + TransferCopy(account) + " " + ServerName(account);
  }
  RecordingFtpClient client;
};

TEST_F(BackupToFtpTest, SendsEachArchiveAndDeletesItsTransferCopy) {
  MakeAccounts({"echo123", "john.doe"});
  settings.confirm_skype_shutdown = true;
  settings.run_skype_after_backup = true;
  // Any value other than -1 would do: it lets the check at the end show that the job resets the
  // field.
  control.expected_size = 77;
  FakeSkype skype;
  // Each transfer copy exists while it is sent, and the one before it is gone by then.
  std::vector<std::vector<std::string>> program_folder_at_put;
  // Runs while the upload is in progress, so the listing shows what lies in the program folder at
  // that very moment.
  client.on_call = [&](const std::string& call) {
    if (call.starts_with("Put "))
      program_folder_at_put.push_back(FileNames(settings.program_folder));
  };

  EXPECT_TRUE(RunFtpBackup(client));

  EXPECT_TRUE(skype.Ended());
  // The folder is entered once after connecting and again before each upload. The size is asked
  // after each upload, and the connection is closed after the last account.
  EXPECT_THAT(client.calls,
              ElementsAre("Connect", "ChangeDir /backups", "ChangeDir /backups", Put("echo123"),
                          "Size " + ServerName("echo123"), "ChangeDir /backups", Put("john.doe"),
                          "Size " + ServerName("john.doe"), "Disconnect"));
  // At the second upload the folder holds john.doe's copy alone, so echo123's was deleted before,
  // not at the end of the run.
  EXPECT_THAT(program_folder_at_put,
              ElementsAre(ElementsAre(ServerName("echo123")), ElementsAre(ServerName("john.doe"))));
  EXPECT_THAT(FileNames(settings.program_folder), IsEmpty());
  ASSERT_EQ(client.uploads.size(), 2u);
  for (const std::string account : {"echo123", "john.doe"}) {
    SCOPED_TRACE(account);
    // What was sent is the account's archive.
    const fs::path sent = home.WriteFile("sent.bck", client.uploads[ServerName(account)]);
    TempDir out;
    TBackupFile reader(platform, dialogs, {});
    ASSERT_TRUE(reader.Restore(sent.string(), out.path().string() + "/", "", false));
    EXPECT_EQ(Content(out.path() / "main.db"), Content(SkypeFolder() / account / "main.db"));
  }
  // Abort is off while an archive is being compressed and on while it is sent, and this repeats
  // for the second account. Unlike the backup to disk, the timer stops after the progress window
  // is shown.
  EXPECT_THAT(window.log,
              ElementsAre("confirm Please, finish all Skype chats.\rDo you want to continue?",
                          "disable", "progress", "max 2", "show", "timer off", "abort off",
                          "caption Please wait... compressing data.", "position 1", kDisplay,
                          "abort on", "caption Please wait... sending data.", "abort off",
                          "caption Please wait... compressing data.", "position 2", kDisplay,
                          "abort on", "caption Please wait... sending data.", "hide", kDisplay,
                          kSentBox, "timer on", "enable", "free"));
  // "Last backup" is the moment of writing it, after the archives were named.
  EXPECT_THAT(last_backup_writes, ElementsAre(After(150)));
  EXPECT_EQ(StoredLastBackup(), After(150));
  // This moment is taken later than the stored one. The figures match the pauses checked below:
  // 150 is the first pause, and 150 + 300 = 450.
  EXPECT_EQ(last_backup_moment, After(450));
  EXPECT_EQ(control.expected_size, -1);
  EXPECT_FALSE(control.abort_requested);
  EXPECT_THAT(clock.pauses(), ElementsAre(150, 300, 150));
  EXPECT_THAT(platform.opened, ElementsAre(kSkypeProgram));
  // The byte bar was bound for the run only.
  EXPECT_FALSE(client.events().work_begin);
}

// Each refusal shows its box and changes nothing: no connection, Skype keeps running.
TEST_F(BackupToFtpTest, RefusalsLeaveSkypeRunningAndSendNothing) {
  struct Case {
    const char* name;
    // Takes the FTP test class and not its base, so that a case can also reach the client.
    std::function<void(BackupToFtpTest&)> arrange;
    std::string box;
  };
  const std::vector<Case> cases = {
      {"no checked account",
       [](BackupToFtpTest& f) {
         f.platform.administrator = true;
         f.platform.SetUsers({"anna", "bob"});
       },
       std::string("information ") + kNoAccountsSelected},
      {"blank host", [](BackupToFtpTest& f) { f.settings.ftp_host = "  "; },
       std::string("information ") + kNotEnoughFtpData},
      {"proxy without user",
       [](BackupToFtpTest& f) {
         // Host and port are filled in and the user is left out, which is enough for the refusal.
         f.settings.use_proxy = true;
         f.settings.proxy_host = "proxy";
         f.settings.proxy_port = "8080";
       },
       std::string("information ") + kNotEnoughProxyData},
      {"No to the question",
       [](BackupToFtpTest& f) {
         f.settings.confirm_skype_shutdown = true;
         f.script.QueueAnswer(false);
       },
       std::string("confirm ") + kFinishChatsQuestion},
      // The host field is read before the question, so a typing error costs no chat.
      {"unknown protocol",
       [](BackupToFtpTest& f) {
         f.settings.ftp_host = "http://ftp.example.org";
         f.settings.confirm_skype_shutdown = true;
       },
       "error Unknown protocol \"http://\" in the FTP host: use a plain host name, ftp://, "
       "ftps:// or sftp://."},
      {"pin that is too short",
       [](BackupToFtpTest& f) {
         // The pin has 4 digits where 64 are required. The question is switched on here too, and
         // its absence from the log shows that the host field is read first.
         f.settings.ftp_host = "ftps://ftp.example.org#sha256=0123";
         f.settings.confirm_skype_shutdown = true;
       },
       "error The pinned SHA-256 must be 64 hexadecimal digits."},
      {"port with a blank after it", [](BackupToFtpTest& f) { f.settings.ftp_port = "21 "; },
       "error '21 ' is not a valid integer value"},
      {"refused connection",
       [](BackupToFtpTest& f) { f.client.connect_result = MakeError("Connection refused"); },
       "error Connection refused"},
  };
  MakeAccount("echo123");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SettingsModel saved = settings;
    platform.administrator = false;
    platform.SetUsers({"anna"});
    window.log.clear();
    client.calls.clear();
    client.connect_result = {};
    settings.run_skype_after_backup = true;
    // Follows the resets above, because clearing connect_result afterwards would undo the refused
    // connection. LoadAccounts() comes later still, as the first case changes the users.
    c.arrange(*this);
    LoadAccounts();
    FakeSkype skype;

    EXPECT_FALSE(RunFtpBackup(client));

    EXPECT_FALSE(skype.Ended());
    // A single entry means that the window was not even disabled, and for the refused connection
    // that connecting comes before any change to the window.
    EXPECT_THAT(window.log, ElementsAre(c.box));
    EXPECT_EQ(window.progress_count, 0);
    // Checks the uploads and not the calls, since the last case does get as far as asking for a
    // connection.
    EXPECT_THAT(client.uploads, IsEmpty());
    EXPECT_THAT(last_backup_writes, IsEmpty());
    EXPECT_THAT(platform.opened, IsEmpty());
    EXPECT_EQ(control.expected_size, -1);
    settings = saved;
  }
}

// The ways a run fails after it has connected, each with three checked accounts.
struct FailureCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // differ from case to case.
  const char* name;
  // Arranges the fault; it may hook the client's calls.
  std::function<void(BackupToFtpTest&)> arrange;
  // Holds information and error boxes only, without the list of accounts that may follow the text;
  // that list is compared through not_sent.
  std::vector<std::string> boxes;    // in order
  std::vector<std::string> sent;     // accounts whose archives reached the server
  std::vector<std::string> deleted;  // accounts whose archives were deleted on the server
  bool closed;                       // the connection was closed by the job
  // The accounts an error box names as not sent, each with its folder after the box's text.
  std::vector<std::string> not_sent = {};
};
// GoogleTest finds this function through the namespace of the type. Without it, a failing case
// would be printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// Uses WithParamInterface and not TestWithParam, because the fixture already brings the GoogleTest
// base class and a second one would make it ambiguous.
class BackupToFtpFailure : public BackupToFtpTest,
                           public ::testing::WithParamInterface<FailureCase> {};

// Runs one fault over three accounts and sorts the outcome into boxes, unsent accounts, uploads
// and deletions. What follows those comparisons holds for every case: no transfer copy left, no
// new "last backup", and the window, the timer and Skype restored.
TEST_P(BackupToFtpFailure, EndsWithoutSuccessAndLeavesNoTransferCopy) {
  const FailureCase& c = GetParam();
  MakeAccounts({"echo123", "john.doe", "mary77"});
  settings.run_skype_after_backup = true;
  const DateTime old_backup = EncodeDateTime({2025, 1, 2, 3, 4, 6});
  last_backup_moment = old_backup;
  c.arrange(*this);
  FakeSkype skype;

  EXPECT_FALSE(RunFtpBackup(client));

  std::vector<std::string> boxes, not_sent;
  // Takes a copy of the line, because the account list is cut off it below and the log should stay
  // as it is.
  for (std::string line : window.log) {
    if (!line.starts_with("information ") && !line.starts_with("error ")) continue;
    if (const auto at = line.find(std::string("\r") + kAccountsNotSent); at != std::string::npos) {
      // Splits the list at its \r signs. "error X\r<heading>\rjohn.doe (<folder>)" puts john.doe
      // into not_sent, and the cut below leaves "error X" for the boxes.
      std::stringstream names(line.substr(at + 1));
      std::string named;
      std::getline(names, named, '\r');  // the heading
      while (std::getline(names, named, '\r')) {
        const std::string account = named.substr(0, named.find(" ("));
        EXPECT_EQ(named, account + " (" + (SkypeFolder() / account).string() + ")");
        not_sent.push_back(account);
      }
      line.resize(at);
    }
    boxes.push_back(line);
  }
  EXPECT_EQ(boxes, c.boxes);
  EXPECT_EQ(not_sent, c.not_sent);
  std::vector<std::string> sent, deleted;
  for (const std::string account : {"echo123", "john.doe", "mary77"}) {
    if (client.uploads.count(ServerName(account))) sent.push_back(account);
    for (const std::string& call : client.calls)
      if (call == "Delete " + ServerName(account)) deleted.push_back(account);
  }
  EXPECT_EQ(sent, c.sent);
  EXPECT_EQ(deleted, c.deleted);
  // back() needs at least one call, which holds because each of these faults strikes after the job
  // has connected.
  EXPECT_EQ(client.calls.back() == "Disconnect", c.closed);
  EXPECT_THAT(FileNames(settings.program_folder), IsEmpty());
  EXPECT_THAT(last_backup_writes, IsEmpty());
  EXPECT_EQ(last_backup_moment, old_backup);
  // The clean-up ran: Skype started again, the window and the timer given back.
  EXPECT_THAT(platform.opened, ElementsAre(kSkypeProgram));
  EXPECT_TRUE(window.enabled);
  EXPECT_TRUE(window.timer);
  EXPECT_EQ(window.progress, nullptr);
  // The request must not outlive the run, or the next job would start with an abort pending.
  EXPECT_FALSE(control.abort_requested);
}

// Clicks Abort while the n-th upload runs: the client stops, then the flag is raised.
std::function<void(const std::string&)> AbortAtPut(BackupToFtpTest& f, int n) {
  // The counter lives in the lambda, hence mutable. The test is captured by reference and has to
  // outlive the client's hook, which it does as the owner of the client.
  return [&f, n, puts = 0](const std::string& call) mutable {
    // Abort is itself a recorded call and runs this hook again from inside. The test for "Put "
    // comes first, so that inner call neither counts nor aborts a second time.
    if (call.starts_with("Put ") && ++puts == n) AbortFtpTransfer(f.client, f.control);
  };
}

// A std::string, so that the + signs in the cases below join text.
const std::string kError = "error ";

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupToFtpFailure,
    ::testing::Values(FailureCase{"FolderCannotBeEntered",
                                  [](BackupToFtpTest& f) {
                                    // Fails the folder change right after connecting, before any
                                    // account has its turn. Hence the box has neither the prefix
                                    // nor a list of accounts, and the job does not close the
                                    // connection.
                                    f.client.change_dir_result =
                                        MakeError("550 /backups: No such directory.");
                                  },
                                  {kError + "550 /backups: No such directory."},
                                  {},
                                  {},
                                  false},
                      FailureCase{"UploadFailsAtTheSecondOfThree",
                                  [](BackupToFtpTest& f) {
                                    // The result is changed during the second upload and already
                                    // applies to it. One error box for two unsent accounts shows
                                    // that a failed upload ends the run, whereas an archive that
                                    // cannot be made costs just its own account.
                                    f.client.on_call = [&f,
                                                        puts = 0](const std::string& call) mutable {
                                      if (call.starts_with("Put ") && ++puts == 2)
                                        f.client.put_result = MakeError("426 Connection closed.");
                                    };
                                  },
                                  {kError + kErrorRaisedPrefix + "426 Connection closed."},
                                  {"echo123"},
                                  {},
                                  true,
                                  {"john.doe", "mary77"}},
                      FailureCase{"AbortAfterTheSecondOfThree",
                                  [](BackupToFtpTest& f) { f.client.on_call = AbortAtPut(f, 2); },
                                  {std::string("information ") + kFtpAbortedByUser},
                                  {"echo123", "john.doe"},
                                  {},
                                  true},
                      FailureCase{"AbortThatFailsTheUpload",
                                  [](BackupToFtpTest& f) {
                                    // Here the abort also makes the running upload fail, so two
                                    // boxes appear: first the error with the unsent accounts, then
                                    // the notice of the abort.
                                    f.client.on_call = [&f,
                                                        puts = 0](const std::string& call) mutable {
                                      if (!call.starts_with("Put ") || ++puts != 2) return;
                                      AbortFtpTransfer(f.client, f.control);
                                      f.client.put_result = MakeError("Transfer aborted.");
                                    };
                                  },
                                  {kError + kErrorRaisedPrefix + "Transfer aborted.",
                                   std::string("information ") + kFtpAbortedByUser},
                                  {"echo123"},
                                  {},
                                  true,
                                  {"john.doe", "mary77"}},
                      FailureCase{"AbortBeforeAnyByteReachedTheServer",
                                  [](BackupToFtpTest& f) { f.client.on_call = AbortAtPut(f, 1); },
                                  {std::string("information ") + kFtpAbortedByUser},
                                  {"echo123"},
                                  {},
                                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackupToFtpTest, ShortFileOnTheServerIsAFailedUpload) {
  MakeAccounts({"echo123"});
  // The upload itself succeeds. Only the size reported afterwards, smaller than the archive, turns
  // it into a failure.
  client.size_result = 10;

  EXPECT_FALSE(RunFtpBackup(client));

  const auto errors = script.Texts(ScriptedDialogs::Kind::kError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with(std::string(kErrorRaisedPrefix) +
                                    "The server holds 10 bytes of " + ServerName("echo123")))
      << errors[0];
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation), IsEmpty());
  // What is there is no backup, so it goes.
  EXPECT_THAT(client.calls, Contains("Delete " + ServerName("echo123")));
}

TEST_F(BackupToFtpTest, ArchiveThatCannotBeWrittenIsReportedWithItsAccount) {
  MakeAccounts({"echo123"});
  // Without the program folder there is no place for the transfer copy, so the fault hits the
  // archive and not the upload.
  fs::remove_all(settings.program_folder);

  EXPECT_FALSE(RunFtpBackup(client));

  const auto errors = script.Texts(ScriptedDialogs::Kind::kError);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(errors[0].starts_with("Cannot write to archive.")) << errors[0];
  EXPECT_EQ(errors[1], std::string(kAccountsNotBackedUp) + "\recho123 (" +
                           (SkypeFolder() / "echo123").string() + ")");
  // The folder change that precedes an upload is missing: it is sent only once the archive exists.
  // The connection is still closed.
  EXPECT_THAT(client.calls, ElementsAre("Connect", "ChangeDir /backups", "Disconnect"));
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation), IsEmpty());
}

// The transfer copy of echo123 cannot be read back (the disk fails under it): it is not sent,
// and goes; john.doe's is sent, and the end names echo123.
TEST_F(BackupToFtpTest, ArchiveThatCannotBeReadBackIsNotSent) {
  MakeAccounts({"echo123", "john.doe"});
  // Nothing is handed to the job here. The fault works through the object's existence, so it must
  // stay in scope until the run is over.
  FaultyFileSystem files;
  files.Fail(FaultyFileSystem::Op::kRead, ServerName("echo123"), SystemError::kInputOutput);

  EXPECT_FALSE(RunFtpBackup(client));

  const auto errors = script.Texts(ScriptedDialogs::Kind::kError);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(errors[0].starts_with("Cannot read archive.\r" + TransferCopy("echo123") + ": "))
      << errors[0];
  EXPECT_EQ(errors[1], std::string(kAccountsNotBackedUp) + "\recho123 (" +
                           (SkypeFolder() / "echo123").string() + ")");
  // Of the two folder changes, one follows the connection and the other belongs to john.doe;
  // echo123 causes no call at all.
  EXPECT_THAT(client.calls,
              ElementsAre("Connect", "ChangeDir /backups", "ChangeDir /backups", Put("john.doe"),
                          "Size " + ServerName("john.doe"), "Disconnect"));
  EXPECT_THAT(FileNames(settings.program_folder), IsEmpty());
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation), IsEmpty());
}

TEST_F(BackupToFtpTest, HiddenWindowShowsNoProgressButTheResult) {
  MakeAccounts({"echo123"});
  window.visible = false;

  EXPECT_TRUE(RunFtpBackup(client));

  EXPECT_EQ(window.progress_count, 0);
  // In contrast to the backup to disk, the hidden window is not disabled and the success box does
  // appear. The date is shown twice: for the one account and at the end.
  EXPECT_THAT(window.log, ElementsAre("timer off", kDisplay, kDisplay, kSentBox, "timer on"));
}

TEST_F(BackupToFtpTest, EmptyFolderFieldSendsNoFolderChange) {
  MakeAccounts({"echo123"});
  // A lone blank counts as empty, and this drops the folder change after connecting as well as the
  // one before the upload.
  settings.ftp_folder = " ";

  EXPECT_TRUE(RunFtpBackup(client));

  EXPECT_THAT(client.calls, ElementsAre("Connect", Put("echo123"), "Size " + ServerName("echo123"),
                                        "Disconnect"));
}

TEST_F(BackupToFtpTest, OpenConnectionOfAnEarlierJobIsUsedWithoutNewLogin) {
  MakeAccounts({"echo123"});
  client.connected = true;

  EXPECT_TRUE(RunFtpBackup(client));

  // With the client already connected, the first call is the folder change where "Connect" would
  // otherwise stand.
  EXPECT_EQ(client.calls.front(), "ChangeDir /backups");
}

TEST(AbortFtpTransfer, StopsTheTransferBeforeRaisingTheRequest) {
  RecordingFtpClient client;
  JobControl control;
  // Starts as true, so the check below also fails if the hook is never run during the abort.
  bool raised_before_abort = true;
  client.on_call = [&](const std::string&) { raised_before_abort = control.abort_requested; };
  AbortFtpTransfer(client, control);
  EXPECT_THAT(client.calls, ElementsAre("Abort"));
  EXPECT_FALSE(raised_before_abort);
  EXPECT_TRUE(control.abort_requested);
}

}  // namespace
}  // namespace nv::test
