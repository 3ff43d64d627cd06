// SPDX-License-Identifier: GPL-3.0-or-later
// The restore from FTP over a recording client: what it asks of the client and shows the user.
#include "jobs/restore_from_ftp.h"
#include "jobs/job_messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ftp/ftp_session.h"
#include "jobs/ftp_job_window.h"
#include "tests/jobs/ftp_job_fixture.h"
#include "tests/support/recording_ftp_client.h"

namespace nv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs the FTP restore against a recording client, a scripted chooser and scripted dialogs, then
// checks the calls made, the window's log, the files on disk and the state left behind.
// ArchivesOnServer prepares accounts whose archives exist just in the client's memory. A test then
// sets the listing and the chooser's answer, starts the job, and compares main.db with the bytes
// remembered earlier. Failures after connecting share one parameterised test, where a FailureCase
// changes the common setup just before the run and states what must remain. The rule for turning a
// server's name into a local one is also tested directly, without the fixture.
const std::string kSuccessBox = std::string("information ") + kRestoreSucceeded;
// Written as the window logs a box, kind first and then text, so the value compares equal both in
// window.log and in what Boxes() returns.
const std::string kAbortBox = std::string("information ") + kFtpAbortedByUser;

// Members are public because the arrange functions of FailureCase are lambdas outside the class
// and reach the client and helpers through a reference.
class RestoreFromFtpTest : public FtpJobFixture {
 public:
  // Makes the accounts, packs each into an archive the server holds under its usual name, then
  // deletes the accounts' folders; remembers one file of each to compare after the restore.
  void ArchivesOnServer(const std::vector<std::string>& names) {
    for (const std::string& name : names) MakeAccount(name);
    LoadAccounts();
    // The packed files are just a stopover: their bytes are copied into client.downloads, which is
    // what the client serves during the test.
    TempDir made;
    for (const std::string& name : names) {
      const fs::path path = made.path() / ServerName(name);
      PackAccount(name, path);
      client.downloads[ServerName(name)] = Content(path);
      // Must be read before remove_all on the next line, or there would be nothing to compare the
      // restored database with.
      databases[name] = Content(SkypeFolder() / name / "main.db");
      fs::remove_all(SkypeFolder() / name);
    }
    // Loads again now that the folders are gone, so the run starts from an account list without
    // them.
    LoadAccounts();
    // The tests compare the whole log and all questions exactly, so traces of the setup have to
    // go.
    window.log.clear();
    script.Clear();
  }
  // Builds the line the client records for a download. The name on disk gets a leading dot and
  // ".download", so it differs from the archive's final name and an unfinished transfer cannot
  // overwrite an older copy. No separator is added here, so program_folder has to end with one.
  std::string Get(const std::string& remote, const std::string& local_name) const {
    return "Get " + remote + " " + settings.program_folder + "." + local_name + ".download";
  }
  // Not const, because operator[] adds an empty entry for an account that ArchivesOnServer was not
  // given; ask just for names passed to it.
  bool Restored(const std::string& account) {
    return Content(SkypeFolder() / account / "main.db") == databases[account];
  }
  // Keeps the order of the log and leaves out "confirm " lines, so questions are checked through
  // script.Texts instead.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> boxes;
    for (const std::string& line : window.log)
      if (line.starts_with("information ") || line.starts_with("error ")) boxes.push_back(line);
    return boxes;
  }

  RecordingFtpClient client;
  std::map<std::string, std::string> databases;
};

TEST_F(RestoreFromFtpTest, RestoresTheChosenArchivesAndRebuildsTheAccountList) {
  ArchivesOnServer({"echo123", "john.doe", "mary77"});
  // Deliberately not in alphabetical order: the chooser must be shown the names just as the server
  // listed them.
  const std::vector<std::string> listed = {ServerName("mary77"), ServerName("echo123"),
                                           ServerName("john.doe")};
  client.list_result = listed;
  client.size_result = 4321;
  chooser.answer = {ServerName("echo123"), ServerName("john.doe")};
  settings.run_skype_after_backup = true;
  MakeAccount("mary77");  // still there, only the others are missing
  LoadAccounts();
  // Sampled while each Get is being made, because expected_size is back at -1 once the run ends
  // and could not be checked afterwards.
  std::vector<std::int32_t> expected_at_get;
  client.on_call = [&](const std::string& call) {
    if (call.starts_with("Get ")) expected_at_get.push_back(control.expected_size);
  };
  FakeSkype skype;

  EXPECT_TRUE(RunFtpRestore(client));

  EXPECT_TRUE(skype.Ended());
  EXPECT_THAT(chooser.shown, ElementsAre(listed));
  EXPECT_THAT(
      client.calls,
      ElementsAre("Connect", "ChangeDir /backups", "List *.bck", "Size " + ServerName("echo123"),
                  Get(ServerName("echo123"), ServerName("echo123")),
                  "Size " + ServerName("john.doe"),
                  Get(ServerName("john.doe"), ServerName("john.doe")), "Disconnect"));
  // One value per download: the size must be asked for and stored before each Get, not once for
  // the whole run.
  EXPECT_THAT(expected_at_get, ElementsAre(4321, 4321));
  EXPECT_TRUE(Restored("echo123"));
  EXPECT_TRUE(Restored("john.doe"));
  EXPECT_THAT(FileNames(settings.program_folder), IsEmpty());
  EXPECT_THAT(AccountNames(), ElementsAre("echo123 [x]", "john.doe [x]", "mary77 [x]"));
  // The progress window is shown twice, first for the listing and then for the two archives. Abort
  // is switched off after each "restoring data" caption and on again before the next download, so
  // unpacking is not offered as abortable. The account list is rebuilt before the success box
  // appears.
  EXPECT_THAT(
      window.log,
      ElementsAre("confirm Please, finish all Skype chats.\rDo you want to continue?", "timer off",
                  "disable", "progress", "caption Please wait... checking for backup files.",
                  "max 2", "position 1", "show", "abort on", "abort off", "position 2", "hide",
                  "abort on", "max 2", "show", "abort on", "caption Please wait... receiving data.",
                  "position 1", "caption Please wait... restoring data.", "abort off", "abort on",
                  "caption Please wait... receiving data.", "position 2",
                  "caption Please wait... restoring data.", "abort off", "hide", "accounts",
                  kSuccessBox, "timer on", "enable", "free"));
  EXPECT_THAT(clock.pauses(), ElementsAre(3000, 1000, 150, 300, 150));
  // mary77 was the sole account loaded before the run; the restored ones are not part of what is
  // written, although the list shows them checked.
  EXPECT_THAT(selection_writes, ElementsAre("mary77;"));
  // The control and the client belong to the fixture and outlive the job, so the job has to put
  // back what it set on them.
  EXPECT_EQ(control.expected_size, -1);
  EXPECT_FALSE(control.abort_requested);
  EXPECT_FALSE(client.events().work);
}

// A host field that names no server is refused before the question about chats, and nothing is
// sent.
TEST_F(RestoreFromFtpTest, HostThatNamesNoServerIsRefusedBeforeTheQuestion) {
  LoadAccounts();
  settings.ftp_host = "sftp://ftp.example.org#sha256=not base64";
  settings.run_skype_after_backup = true;
  FakeSkype skype;

  EXPECT_FALSE(RunFtpRestore(client));

  EXPECT_FALSE(skype.Ended());
  EXPECT_THAT(client.calls, IsEmpty());
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kConfirm), IsEmpty());
  ASSERT_EQ(script.Texts(ScriptedDialogs::Kind::kError).size(), 1u);
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kError).front(),
              ::testing::HasSubstr("SFTP host key"));
  // Nothing is started even though run_skype_after_backup is on: this refusal comes before the
  // closing steps, unlike a cancelled chooser.
  EXPECT_THAT(platform.opened, IsEmpty());
}

TEST_F(RestoreFromFtpTest, CancelledChooserClosesTheConnectionAndEndsWithoutMessage) {
  ArchivesOnServer({"echo123"});
  client.list_result = std::vector<std::string>{ServerName("echo123")};
  // Makes the check of the questions below stricter: an administrator is asked for whom to
  // restore, but not when nothing was chosen.
  platform.administrator = true;
  settings.run_skype_after_backup = true;
  FakeSkype skype;

  EXPECT_FALSE(RunFtpRestore(client));

  EXPECT_FALSE(skype.Ended());
  EXPECT_THAT(client.calls,
              ElementsAre("Connect", "ChangeDir /backups", "List *.bck", "Disconnect"));
  EXPECT_THAT(Boxes(), IsEmpty());
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kConfirm), ElementsAre(kFinishChatsQuestion));
  // Skype is started all the same, as the user asked for it.
  EXPECT_THAT(platform.opened, ElementsAre(kSkypeProgram));
  EXPECT_THAT(selection_writes, IsEmpty());
}

TEST_F(RestoreFromFtpTest, AdministratorIsAskedForWhomAndNoMeansTheRecordedUser) {
  ArchivesOnServer({"echo123"});
  client.list_result = std::vector<std::string>{ServerName("echo123")};
  chooser.answer = {ServerName("echo123")};
  platform.administrator = true;
  LoadAccounts();
  script.QueueAnswer(false);

  // The job is run directly, not through RunFtpRestore, so the object is still there to be asked
  // for its decision, and the question about chats does not appear in the list.
  RestoreFromFtp job(Context(&client), chooser);
  job.Run();

  EXPECT_THAT(
      script.Texts(ScriptedDialogs::Kind::kConfirm),
      ElementsAre("Do you want to restore selected backup\rfor current Windows user? (anna)"));
  EXPECT_FALSE(job.ForCurrentUser());
}

// Names from the server with folder parts: requested as they are, stored by their last part.
TEST_F(RestoreFromFtpTest, CopiesLandInTheProgramFolderWhateverTheServerCallsThem) {
  ArchivesOnServer({"echo123", "john.doe"});
  const std::string with_folder = "old/" + ServerName("echo123");
  const std::string with_parents = "..\\..\\" + ServerName("john.doe");
  // The client serves downloads by exact name, so the same bytes are registered under the names
  // with folders too.
  client.downloads[with_folder] = client.downloads[ServerName("echo123")];
  client.downloads[with_parents] = client.downloads[ServerName("john.doe")];
  client.list_result = std::vector<std::string>{with_folder, with_parents};
  chooser.answer = {with_folder, with_parents};

  EXPECT_TRUE(RunFtpRestore(client));

  EXPECT_THAT(client.calls, ::testing::Contains(Get(with_folder, ServerName("echo123"))));
  EXPECT_THAT(client.calls, ::testing::Contains(Get(with_parents, ServerName("john.doe"))));
  EXPECT_TRUE(Restored("echo123"));
  EXPECT_TRUE(Restored("john.doe"));
  EXPECT_THAT(FileNames(settings.program_folder), IsEmpty());
}

TEST(LocalArchiveName, KeepsTheLastPartAndRefusesNamesOfNoArchive) {
  // Both slashes separate parts and the extension's case does not matter, so "a\\b.BCK" gives
  // "b.BCK". A bare ".bck" has no name before the extension and is refused. The entry with a NUL
  // passes its length of 7, as the string would otherwise end after "a".
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Skype_a.bck", "Skype_a.bck"},
      {"sub/Skype_a.bck", "Skype_a.bck"},
      {"../x.bck", "x.bck"},
      {"a\\b.BCK", "b.BCK"},
      {"/home/anna/.bashrc", std::nullopt},
      {"../user.reg", std::nullopt},
      {"", std::nullopt},
      {"..", std::nullopt},
      {".", std::nullopt},
      {"sub/", std::nullopt},
      {"a/..", std::nullopt},
      {"sub/.bck", std::nullopt},
      {std::string("a\0b.bck", 7), std::nullopt},
  };
  for (const auto& [entry, local] : cases) EXPECT_EQ(LocalArchiveName(entry), local) << entry;
}

// The ways a run fails after the listing; two archives chosen, an older copy of the first one's
// name lies in the program's folder.
struct FailureCase {
  const char* name;
  // Called after the common setup and right before the run, so it can replace the listing, the
  // choice or a download. Callbacks it installs may keep the reference, since the fixture lives
  // until the test ends.
  std::function<void(RestoreFromFtpTest&)> arrange;
  std::vector<std::string> boxes;
  // In the order echo123, john.doe, which is how the test collects them.
  std::vector<std::string> restored;
  // Whether the last recorded call is "Disconnect". It is true for the aborts and the unreadable
  // archive, and false where a client call failed or the name was refused.
  bool closed;
  // True where no download of echo123 was completed. In SecondDownloadFails it is false: the first
  // archive came whole, replaced the older file and was removed after its restore.
  bool keeps_older_copy;
};
// GoogleTest finds this by the argument's namespace, so it must stay beside FailureCase; failures
// then print the case's name.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class RestoreFromFtpFailure : public RestoreFromFtpTest,
                              public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RestoreFromFtpFailure, EndsWithoutSuccessOrRebuildAndLeavesNoPartialArchive) {
  const FailureCase& c = GetParam();
  ArchivesOnServer({"echo123", "john.doe"});
  client.list_result = std::vector<std::string>{ServerName("echo123"), ServerName("john.doe")};
  chooser.answer = {ServerName("echo123"), ServerName("john.doe")};
  const fs::path older = TransferCopy("echo123");
  // WriteFile takes a path relative to the home folder, hence the conversion.
  home.WriteFile(fs::relative(older, home.home()).string(), "older copy");
  settings.run_skype_after_backup = true;
  c.arrange(*this);
  FakeSkype skype;

  EXPECT_FALSE(RunFtpRestore(client));

  EXPECT_EQ(Boxes(), c.boxes);
  std::vector<std::string> restored;
  // The setup deleted both folders, so existence is checked before the database is read.
  for (const std::string account : {"echo123", "john.doe"})
    if (fs::exists(SkypeFolder() / account) && Restored(account)) restored.push_back(account);
  EXPECT_EQ(restored, c.restored);
  EXPECT_EQ(client.calls.back() == "Disconnect", c.closed);
  // Holds even for the cases in which echo123 was restored before the failure.
  EXPECT_THAT(window.log, ::testing::Not(::testing::Contains("accounts")));
  // Nothing half-downloaded, and an older file of an archive's name only where a whole
  // download replaced it.
  std::vector<std::string> left = FileNames(settings.program_folder);
  if (c.keeps_older_copy) {
    EXPECT_THAT(left, ElementsAre(ServerName("echo123")));
    EXPECT_EQ(Content(older), "older copy");
  } else {
    EXPECT_THAT(left, IsEmpty());
  }
  EXPECT_THAT(platform.opened, ElementsAre(kSkypeProgram));
  EXPECT_TRUE(window.enabled);
  EXPECT_TRUE(window.timer);
  EXPECT_EQ(window.progress, nullptr);
  EXPECT_FALSE(control.abort_requested);
  EXPECT_EQ(control.expected_size, -1);
}

// A std::string, not a literal, so that + can join it to the literals below.
const std::string kError = "error ";

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreFromFtpFailure,
    ::testing::Values(
        FailureCase{"FolderCannotBeEntered",
                    [](RestoreFromFtpTest& f) {
                      f.client.change_dir_result = MakeError("550 No such directory.");
                    },
                    {kError + "550 No such directory."},
                    {},
                    false,
                    true},
        FailureCase{
            "ListingRefused",
            [](RestoreFromFtpTest& f) { f.client.list_result = MakeError("550 No files found."); },
            {kError + "550 No files found."},
            {},
            false,
            true},
        FailureCase{"FirstDownloadFails",
                    [](RestoreFromFtpTest& f) {
                      // Set before the run, so the first Get already fails; john.doe is not
                      // restored either, as the run stops there.
                      f.client.get_result = MakeError("426 Connection closed; transfer aborted.");
                    },
                    {kError + "426 Connection closed; transfer aborted."},
                    {},
                    false,
                    true},
        FailureCase{"SecondDownloadFails",
                    [](RestoreFromFtpTest& f) {
                      // The counter lives in the lambda, hence mutable. Size calls do not count:
                      // Get for echo123 makes it 1, Get for john.doe makes it 2, and just then the
                      // result turns into an error.
                      f.client.on_call = [&f, gets = 0](const std::string& call) mutable {
                        if (call.starts_with("Get ") && ++gets == 2)
                          f.client.get_result = MakeError("Connection lost.");
                      };
                    },
                    {kError + "Connection lost."},
                    {"echo123"},
                    false,
                    false},
        FailureCase{"ArchiveCannotBeRead",
                    [](RestoreFromFtpTest& f) {
                      // The transfer itself succeeds, so the older copy is replaced; reading then
                      // fails, the downloaded file is removed and the connection is still closed
                      // in the normal way.
                      f.client.downloads[f.ServerName("echo123")] = "no archive at all";
                    },
                    {kError + kErrorRaisedPrefix + "Cannot read archive."},
                    {},
                    true,
                    false},
        FailureCase{"AbortDuringTheListing",
                    [](RestoreFromFtpTest& f) {
                      // Aborts from inside the List call, as a user would while it is running. The
                      // run must end with the information box rather than an error, and before any
                      // download.
                      f.client.on_call = [&f](const std::string& call) {
                        if (call.starts_with("List ")) AbortFtpTransfer(f.client, f.control);
                      };
                    },
                    {kAbortBox},
                    {},
                    true,
                    true},
        FailureCase{"AbortDuringTheSecondDownload",
                    [](RestoreFromFtpTest& f) {
                      // An abort does not undo finished work: echo123 stays restored.
                      f.client.on_call = [&f, gets = 0](const std::string& call) mutable {
                        if (call.starts_with("Get ") && ++gets == 2)
                          AbortFtpTransfer(f.client, f.control);
                      };
                    },
                    {kAbortBox},
                    {"echo123"},
                    true,
                    false},
        FailureCase{"NameOfNoFile",
                    [](RestoreFromFtpTest& f) {
                      // The last part is "..", which LocalArchiveName refuses, so there is no
                      // local name to download to and the older copy stays untouched.
                      f.client.list_result = std::vector<std::string>{"backups/.."};
                      f.chooser.answer = {"backups/.."};
                    },
                    {kError + "Cannot download \"backups/..\": it names no archive."},
                    {},
                    false,
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nv::test
