// SPDX-License-Identifier: GPL-3.0-or-later
// The libcurl client against real servers: what each one receives, and what the program relies on.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/ftp/ftp_fixture.h"
#include "tests/support/small_disk.h"

namespace nv::test {
namespace {

// Runs the FTP client against pyftpdlib and ProFTPD and compares three things: the commands the
// server recorded, the files on both sides, and the client's results and connection state. A test
// usually starts a server, makes the client, adjusts `fields` and calls Open before any transfer.
// Progress arrives in `work_begin`, `work` and `pump_times`, and the hooks `on_work` and `on_pump`
// let a test cause a fault in the middle of a transfer. Exact command sequences are pinned where
// their order matters; behaviour common to both servers runs once for each.
struct TranscriptCase {
  FtpServerKind kind;
  bool passive;
  std::vector<std::string> expected;
};

class SessionTranscript : public FtpFixture, public ::testing::TestWithParam<TranscriptCase> {};

TEST_P(SessionTranscript, ServerSeesTheCommandsOfEachOperation) {
  StartServer(GetParam().kind);
  // A skip inside StartServer leaves only that function, so the test body has to return by itself.
  // The same line follows the other StartServer calls for this reason.
  if (IsSkipped()) return;
  MakeClient();
  // Has to be set before Open, which starts the session from these fields.
  fields.passive = GetParam().passive;
  const std::string bytes = Pattern(70000);
  WriteBytes(local.path() / "Skype_a.bck", bytes);

  Open();
  ASSERT_TRUE(client->Connected());
  auto put = client->Put((local.path() / "Skype_a.bck").string(), "Skype_a.bck");
  ASSERT_TRUE(put.ok()) << put.error();
  EXPECT_EQ(ReadBytes(Remote("backups/Skype_a.bck")), bytes);
  EXPECT_EQ(client->Size("Skype_a.bck"), 70000);
  auto names = client->List("*.bck");
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_EQ(*names, std::vector<std::string>{"Skype_a.bck"});
  EXPECT_EQ(client->Size("Skype_a.bck"), 70000);
  auto got = client->Get("Skype_a.bck", (local.path() / "copy.bck").string());
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(ReadBytes(local.path() / "copy.bck"), bytes);
  auto deleted = client->Delete("Skype_a.bck");
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_FALSE(fs::exists(Remote("backups/Skype_a.bck")));
  test::FakeClock clock;
  // Ends the session properly, which accounts for the QUIT at the end of the expected commands.
  CloseFtpSession(*client, clock);
  EXPECT_FALSE(client->Connected());

  auto commands = server->Commands(GetParam().expected.size());
  for (auto& command : commands)  // the address and port of an active data connection vary
    if (command.starts_with("PORT ")) command = "PORT";
  EXPECT_EQ(commands, GetParam().expected);
  // One entry for each transfer: 70000 for the upload, whose length is known from the local file,
  // and 0 for the download. The listing adds none.
  ASSERT_EQ(work_begin, (std::vector<std::int32_t>{70000, 0}));
  ASSERT_FALSE(work.empty());
  // The last count belongs to the download, so it must have reached the full size.
  EXPECT_EQ(work.back(), 70000);
}

// The upload goes to a temporary name and is renamed when the server has it whole.
const std::vector<std::string> kPassiveTranscript = {"USER backup",
                                                     "PASS ***",
                                                     "PWD",
                                                     "CWD /backups",
                                                     "PASV",
                                                     "TYPE I",
                                                     "STOR Skype_a.bck.nvpart",
                                                     "RNFR Skype_a.bck.nvpart",
                                                     "RNTO Skype_a.bck",
                                                     "SIZE Skype_a.bck",
                                                     "REST 0",
                                                     "PASV",
                                                     "TYPE A",
                                                     "NLST *.bck",
                                                     "TYPE I",
                                                     "SIZE Skype_a.bck",
                                                     "REST 0",
                                                     "PASV",
                                                     "RETR Skype_a.bck",
                                                     "DELE Skype_a.bck",
                                                     "QUIT"};

// Turns a passive transcript into an active one by replacing each PASV. The bare PORT matches what
// the test makes of the server's log after cutting off the varying address.
std::vector<std::string> Active(std::vector<std::string> commands) {
  for (auto& command : commands)
    if (command == "PASV") command = "PORT";
  return commands;
}

// pyftpdlib is tried in both modes and gets the transcript as ListedWithoutPattern changes it;
// ProFTPD is tried in passive mode with the pattern left in the NLST.
INSTANTIATE_TEST_SUITE_P(
    Servers, SessionTranscript,
    ::testing::Values(TranscriptCase{FtpServerKind::kPyftpdlib, true,
                                     ListedWithoutPattern(kPassiveTranscript)},
                      TranscriptCase{FtpServerKind::kPyftpdlib, false,
                                     Active(ListedWithoutPattern(kPassiveTranscript))},
                      TranscriptCase{FtpServerKind::kProftpd, true, kPassiveTranscript}),
    [](const auto& info) {
      // GoogleTest needs a distinct name for each case, and the mode tells the two pyftpdlib cases
      // apart.
      return std::string(KindName(info.param.kind)) + (info.param.passive ? "Passive" : "Active");
    });

// Behaviour that must hold on every server.
class OnEachServer : public FtpFixture, public ::testing::TestWithParam<FtpServerKind> {
 protected:
  // A skip or a fatal failure in SetUp keeps the test body from running, so the tests of this
  // suite can use `client` at once.
  void SetUp() override {
    StartServer(GetParam());
    if (IsSkipped()) return;
    MakeClient();
  }
};

TEST_P(OnEachServer, EmptyFolderFieldSendsNoCwdAndUsesTheLoginFolder) {
  // A folder of spaces only has to count as empty.
  fields.folder = "  ";
  WriteBytes(local.path() / "a.bck", "archive");
  Open();
  ASSERT_TRUE(client->Put((local.path() / "a.bck").string(), "a.bck").ok());
  auto names = client->List("*.bck");
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_EQ(*names, std::vector<std::string>{"a.bck"});
  // The file lies directly in the login folder, not in `backups`, which agrees with the missing
  // CWD below.
  EXPECT_EQ(ReadBytes(Remote("a.bck")), "archive");
  for (const std::string& command : server->Commands(8))
    EXPECT_FALSE(command.starts_with("CWD")) << command;
}

TEST_P(OnEachServer, NamesAreSentAsTheyAreWithTheirFolderPart) {
  fs::create_directories(Remote("backups/sub"));
  Open();
  // The second name is chosen for what a URL would do to it: unescaped, %41 would turn into A, and
  // # would cut off the rest as a fragment. The first has a folder part whose slash must survive.
  for (const std::string name : {"sub/Skype_b.bck", "with space%41#.bck"}) {
    SCOPED_TRACE(name);
    // Empties the log so that the commands looked for below belong to this name and not to the
    // previous round.
    server->ClearCommands();
    const std::string bytes = Pattern(5000) + name;
    WriteBytes(local.path() / "up.bck", bytes);
    auto put = client->Put((local.path() / "up.bck").string(), name);
    ASSERT_TRUE(put.ok()) << put.error();
    EXPECT_EQ(ReadBytes(Remote("backups/" + name)), bytes);
    EXPECT_EQ(client->Size(name), static_cast<std::int32_t>(bytes.size()));
    auto got = client->Get(name, (local.path() / "down.bck").string());
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(ReadBytes(local.path() / "down.bck"), bytes);
    ASSERT_TRUE(client->Delete(name).ok());
    EXPECT_FALSE(fs::exists(Remote("backups/" + name)));
    const auto commands = server->Commands(4);
    // Looks for each command instead of comparing the whole list, since only the spelling of the
    // names matters here.
    for (const std::string& command : {"STOR " + name + ".nvpart", "RNTO " + name, "SIZE " + name,
                                       "RETR " + name, "DELE " + name})
      EXPECT_NE(std::find(commands.begin(), commands.end(), command), commands.end()) << command;
  }
}

TEST_P(OnEachServer, ExistingRemoteFileIsReplaced) {
  // The old file is far longer than the new one, so bytes left over from it would show up in the
  // comparison.
  WriteBytes(Remote("backups/a.bck"), Pattern(90000));
  WriteBytes(local.path() / "a.bck", "shorter");
  Open();
  ASSERT_TRUE(client->Put((local.path() / "a.bck").string(), "a.bck").ok());
  EXPECT_EQ(ReadBytes(Remote("backups/a.bck")), "shorter");
}

TEST_P(OnEachServer, ExistingLocalFileIsReplacedByTheDownload) {
  WriteBytes(Remote("backups/a.bck"), "server bytes");
  WriteBytes(local.path() / "a.bck", Pattern(90000));
  Open();
  ASSERT_TRUE(client->Get("a.bck", (local.path() / "a.bck").string()).ok());
  EXPECT_EQ(ReadBytes(local.path() / "a.bck"), "server bytes");
  // Exactly one entry may remain, so a temporary file left beside the download would fail the
  // test.
  EXPECT_EQ(std::distance(fs::directory_iterator(local.path()), fs::directory_iterator()), 1);
}

TEST_P(OnEachServer, ConnectionLeftOpenByAFailedJobIsReusedWithoutNewLogin) {
  Open();
  // A copy is changed, so `fields` still names the good folder for the second Open.
  FtpFields missing = fields;
  missing.folder = "/missing";
  auto entered = EnterFtpFolder(*client, missing);
  ASSERT_FALSE(entered.ok());
  EXPECT_TRUE(client->Connected());

  WriteBytes(local.path() / "a.bck", "archive");
  Open();
  ASSERT_TRUE(client->Put((local.path() / "a.bck").string(), "a.bck").ok());
  EXPECT_EQ(ReadBytes(Remote("backups/a.bck")), "archive");
  // USER appears once although Open ran twice. The second Open sends only its CWD, which also
  // leads the connection out of the failed attempt.
  const std::vector<std::string> expected = {
      "USER backup",       "PASS ***",          "PWD",       "CWD /backups",
      "CWD /missing",      "CWD /backups",      "PASV",      "TYPE I",
      "STOR a.bck.nvpart", "RNFR a.bck.nvpart", "RNTO a.bck"};
  EXPECT_EQ(server->Commands(expected.size()), expected);
}

// Each refusal names what was refused and gives the server's reply with its code.
TEST_P(OnEachServer, ErrorRepliesFailTheCallAndKeepTheConnection) {
  Open();
  fs::remove(Remote("backups"));  // the folder goes while the client is in it
  auto listed = client->List("*.bck");
  ASSERT_FALSE(listed.ok());
  // Servers differ in whether they treat the missing folder as a temporary or a permanent error,
  // so a reply in the 400s or the 500s is accepted.
  EXPECT_TRUE(listed.error().starts_with("The server refused to list the folder /backups: 5") ||
              listed.error().starts_with("The server refused to list the folder /backups: 4"))
      << listed.error();
  fs::create_directories(Remote("backups"));
  auto deleted = client->Delete("nothing.bck");
  ASSERT_FALSE(deleted.ok());
  EXPECT_TRUE(deleted.error().starts_with("The server refused to delete nothing.bck: 550"))
      << deleted.error();
  EXPECT_FALSE(client->Get("nothing.bck", (local.path() / "x.bck").string()).ok());
  EXPECT_FALSE(fs::exists(local.path() / "x.bck"));
  // Size has no error text to return; -1 stands for a size that could not be had.
  EXPECT_EQ(client->Size("nothing.bck"), -1);
  EXPECT_TRUE(client->Connected());
  // Each comparison adds 1 for a USER command. A single login shows that the refusals above did
  // not make the client connect again.
  int logins = 0;
  for (const std::string& command : server->Commands(8)) logins += command.starts_with("USER");
  EXPECT_EQ(logins, 1);
}

// Whether the server expands the pattern or not, a folder without archives lists nothing, and
// only names that are names come back.
TEST_P(OnEachServer, FolderWithoutArchivesListsNothing) {
  // The folder is not empty, so a listing that ignored the pattern would return this name.
  WriteBytes(Remote("backups/notes.txt"), "not an archive");
  Open();
  auto listed = client->List("*.bck");
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_TRUE(listed->empty()) << ::testing::PrintToString(*listed);
}

TEST_P(OnEachServer, OlderArchiveOfTheSameNameStaysUntilTheNewOneIsWhole) {
  WriteBytes(Remote("backups/a.bck"), "older archive");
  WriteBytes(local.path() / "a.bck", Pattern(50000));
  Open();
  ASSERT_TRUE(client->Put((local.path() / "a.bck").string(), "a.bck").ok());
  EXPECT_EQ(ReadBytes(Remote("backups/a.bck")), Pattern(50000));
  // A single entry means that the upload's temporary file is gone as well.
  EXPECT_EQ(std::distance(fs::directory_iterator(Remote("backups")), fs::directory_iterator()), 1);
}

TEST_P(OnEachServer, BadLoginFailsWithoutShowingThePassword) {
  fields.password = "Wrong pass";
  auto prepared = PrepareFtpSession(*client, fields);
  ASSERT_FALSE(prepared.ok());
  EXPECT_FALSE(prepared.error().empty());
  // The message may reach the user or a log, so it must say something without repeating the
  // password.
  EXPECT_EQ(prepared.error().find("Wrong pass"), std::string::npos) << prepared.error();
  EXPECT_FALSE(client->Connected());
}

// A file that grew after its SIZE (or a server that lies about it) must not run on without end:
// the download stops at the announced size, fails, and leaves no file.
TEST_P(OnEachServer, DownloadLongerThanItsAnnouncedSizeFailsAndLeavesNoFile) {
  StartServer(GetParam());
  if (IsSkipped()) return;
  MakeClient();
  WriteBytes(Remote("backups/a.bck"), Pattern(1000));
  Open();
  // This call fixes the announced size at 1000. The file then grows to 400,000 bytes, and the
  // download is measured against the earlier answer.
  ASSERT_EQ(client->Size("a.bck"), 1000);
  WriteBytes(Remote("backups/a.bck"), Pattern(400000));
  const auto got = client->Get("a.bck", (local.path() / "a.bck").string());
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().find("more than the 1000 bytes it announced for a.bck"), std::string::npos)
      << got.error();
  EXPECT_TRUE(fs::is_empty(local.path()));
}

// Every test of this suite runs once for each of the two servers, including the one defined
// further down.
INSTANTIATE_TEST_SUITE_P(Servers, OnEachServer,
                         ::testing::Values(FtpServerKind::kPyftpdlib, FtpServerKind::kProftpd),
                         [](const auto& info) { return std::string(KindName(info.param)); });

// Faults and timing, where pyftpdlib can be slowed down and stopped at will.
class Pyftpdlib : public FtpFixture, public ::testing::Test {};

TEST_F(Pyftpdlib, DroppedConnectionLogsInAgainAndEntersTheFolderAgain) {
  StartServer(FtpServerKind::kPyftpdlib);
  if (IsSkipped()) return;
  MakeClient();
  Open();
  // Restart returns an error text, empty on success. It cuts the connection while the client still
  // believes that it is logged in.
  ASSERT_EQ(server->Restart(), "");
  // From here the log holds only what the client does to recover, so the expected list can begin
  // with the new login.
  server->ClearCommands();
  WriteBytes(local.path() / "a.bck", "archive");
  auto put = client->Put((local.path() / "a.bck").string(), "a.bck");
  ASSERT_TRUE(put.ok()) << put.error();
  EXPECT_EQ(ReadBytes(Remote("backups/a.bck")), "archive");
  std::vector<std::string> expected = {"USER backup",  "PASS ***", "PWD",
                                       "CWD /backups", "PASV",     "TYPE I"};
  // After the login and the folder change come the usual commands that store a file under a
  // temporary name and rename it.
  for (const std::string& command : Stored("a.bck")) expected.push_back(command);
  EXPECT_EQ(server->Commands(expected.size()), expected);
}

// The server's disk fills up during an upload: the message gives the server's reply, and the
// part it kept goes where the server still answers.
TEST_P(OnEachServer, FullServerDiskFailsTheUploadWithTheServersReply) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can mount a small disk for the server";
  SmallDisk disk(Remote("backups"), "256k");
  ASSERT_TRUE(disk.mounted());
  // 4 MiB against a disk of 256 KiB, so the server is sure to run out of space during the upload.
  WriteBytes(local.path() / "a.bck", Pattern(4u << 20));
  Open();
  auto put = client->Put((local.path() / "a.bck").string(), "a.bck");
  ASSERT_FALSE(put.ok());
  EXPECT_TRUE(put.error().starts_with("The server refused to store a.bck: 4") ||
              put.error().starts_with("The server refused to store a.bck: 5"))
      << put.error();
  // Empty means that the incomplete .nvpart file was deleted too, over the connection that still
  // works.
  EXPECT_TRUE(fs::is_empty(Remote("backups")));
  server->Kill();  // its sessions leave the small disk, which can then go
}

// A user who may not rename gets each archive under its name at once, as servers without
// renames always had it; the part sent first goes again.
TEST_F(Pyftpdlib, ServerThatRefusesRenamesGetsTheArchiveUnderItsName) {
  StartServer(FtpServerKind::kPyftpdlib, {.no_rename = true});
  if (IsSkipped()) return;
  MakeClient();
  WriteBytes(local.path() / "a.bck", "first");
  WriteBytes(local.path() / "b.bck", "second");
  Open();
  ASSERT_TRUE(client->Put((local.path() / "a.bck").string(), "a.bck").ok());
  ASSERT_TRUE(client->Put((local.path() / "b.bck").string(), "b.bck").ok());
  EXPECT_EQ(ReadBytes(Remote("backups/a.bck")), "first");
  EXPECT_EQ(ReadBytes(Remote("backups/b.bck")), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(Remote("backups")), fs::directory_iterator()), 2);
  // The first upload learns of the refusal at RNFR, deletes its part and sends the archive again
  // under its real name. The second goes straight to STOR b.bck, so the client has to remember the
  // refusal between the two calls.
  const std::vector<std::string> expected = {"USER backup",
                                             "PASS ***",
                                             "PWD",
                                             "CWD /backups",
                                             "PASV",
                                             "TYPE I",
                                             "STOR a.bck.nvpart",
                                             "RNFR a.bck.nvpart",
                                             "DELE a.bck.nvpart",
                                             "PASV",
                                             "STOR a.bck",
                                             "PASV",
                                             "STOR b.bck"};
  EXPECT_EQ(server->Commands(expected.size()), expected);
}

TEST_F(Pyftpdlib, ServerWithoutSizeGivesMinusOneAndTheDownloadStillRuns) {
  StartServer(FtpServerKind::kPyftpdlib, {.no_size = true});
  if (IsSkipped()) return;
  MakeClient();
  WriteBytes(Remote("backups/a.bck"), "archive");
  Open();
  // The server does not support SIZE, so this -1 says nothing about whether the file exists; the
  // download after it must still be tried.
  EXPECT_EQ(client->Size("a.bck"), -1);
  ASSERT_TRUE(client->Get("a.bck", (local.path() / "a.bck").string()).ok());
  EXPECT_EQ(ReadBytes(local.path() / "a.bck"), "archive");
}

// A download without a size (a server that answers no SIZE) is bounded by the local disk: it
// stops while the disk keeps its margin free, says why, and leaves no file. The server's file is
// larger than the disk, as a never-ending one would be.
TEST_F(Pyftpdlib, DownloadWithoutSizeStopsBeforeTheDiskIsFull) {
  StartServer(FtpServerKind::kPyftpdlib, {.no_size = true});
  if (IsSkipped()) return;
  const fs::path small = local.path() / "small";
  fs::create_directory(small);
  // The disk holds 80 MiB and the server's file is 200 MiB, so the download cannot finish whatever
  // margin the client keeps.
  SmallDisk disk(small, "80m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const fs::path big = Remote("backups/big.bck");
  WriteBytes(big, "");
  fs::resize_file(big, std::uintmax_t{200} << 20);  // sparse: costs no disk
  MakeClient();
  Open();
  EXPECT_EQ(client->Size("big.bck"), -1);
  const auto got = client->Get("big.bck", (small / "big.bck").string());
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().find("announced no size"), std::string::npos) << got.error();
  // The folder is the mounted disk itself, so neither the file nor a temporary part may remain on
  // it.
  EXPECT_TRUE(fs::is_empty(small));
}

// The local disk fills up during a download of known size: the message names the download and
// the local reason, and no part of the file stays.
TEST_F(Pyftpdlib, FullLocalDiskFailsTheDownloadAndLeavesNoFile) {
  StartServer(FtpServerKind::kPyftpdlib);
  if (IsSkipped()) return;
  const fs::path small = local.path() / "small";
  fs::create_directory(small);
  SmallDisk disk(small, "256k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  WriteBytes(Remote("backups/a.bck"), Pattern(4u << 20));
  MakeClient();
  Open();
  // Asking for the size first, 4 << 20 or 4,194,304 bytes, makes this a download of known length.
  // The failure then has to come from the full disk, not from the limit for downloads without a
  // size.
  EXPECT_EQ(client->Size("a.bck"), 4 << 20);
  const auto got = client->Get("a.bck", (small / "a.bck").string());
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().starts_with("Could not download a.bck: ")) << got.error();
  EXPECT_NE(got.error().find("No space left on device"), std::string::npos) << got.error();
  EXPECT_TRUE(fs::is_empty(small));
}

// A list of names without end would grow the program's memory until it fails: past 100,000 names
// it is cut off with the reason.
TEST_F(Pyftpdlib, ListingPastItsBoundFailsWithTheReason) {
  StartServer(FtpServerKind::kPyftpdlib);
  if (IsSkipped()) return;
  const fs::path folder = Remote("backups");
  fs::create_directories(folder);
  // The loop includes its end value and makes n0 to n100000, which is 100,001 files, one more than
  // the bound. Each temporary stream creates an empty file and closes it at once.
  for (int i = 0; i <= 100'000; ++i) std::ofstream(folder / ("n" + std::to_string(i) + ".bck"));
  MakeClient();
  Open();
  const auto listed = client->List("*.bck");
  ASSERT_FALSE(listed.ok());
  EXPECT_NE(listed.error().find("cut off at 100000 names"), std::string::npos) << listed.error();
  // Removing one file leaves exactly 100,000, which must still be listed in full: the bound itself
  // is allowed. The same client is used again, so a listing that was cut off must not spoil the
  // next one.
  fs::remove(folder / "n0.bck");
  const auto whole = client->List("*.bck");
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole->size(), 100'000u);
}

TEST_F(Pyftpdlib, RefusedConnectionFails) {
  MakeClient();
  // No server is started here, so the address and the user have to be filled in by hand.
  fields.host = "127.0.0.1";
  fields.port = std::to_string(UnusedPort());
  fields.user = "backup";
  auto prepared = PrepareFtpSession(*client, fields);
  EXPECT_FALSE(prepared.ok());
  EXPECT_FALSE(client->Connected());
}

TEST_F(Pyftpdlib, SilentServerFailsTheConnectWithinTheSilenceLimit) {
  StartServer(FtpServerKind::kPyftpdlib);
  if (IsSkipped()) return;
  // Shortens the silence limit to one second, so the test does not wait for the normal one.
  MakeClient(std::chrono::seconds(1));
  // A paused server process still exists but does not answer, which is a different case from the
  // refused connection above.
  server->Pause();
  auto prepared = PrepareFtpSession(*client, fields);
  server->Resume();
  EXPECT_FALSE(prepared.ok());
  EXPECT_FALSE(client->Connected());
}

enum class Direction { kUpload, kDownload };
// The first two faults happen on the server's side and must make the call fail. kAbort comes from
// the user and is not reported as an error.
enum class Fault { kServerKilled, kServerSilent, kAbort };

// `name` becomes part of the test's name, so it has to be unique and made of letters and digits.
struct TransferCase {
  const char* name;
  Direction direction;
  Fault fault;
};

// A slow transfer that something stops after its first bytes.
class StoppedTransfer : public FtpFixture, public ::testing::TestWithParam<TransferCase> {};

// Large enough that the socket buffers cannot take an upload whole.
constexpr std::size_t kUploadSize = 24u << 20;
// At the 16,384 bytes a second set below, 262,144 bytes take about 16 seconds, which leaves plenty
// of time to stop the download halfway.
constexpr std::size_t kDownloadSize = 256u << 10;

TEST_P(StoppedTransfer, EndsTheCallAndLeavesNoPartialLocalFile) {
  const TransferCase& c = GetParam();
  StartServer(FtpServerKind::kPyftpdlib, {.throttle_bytes_per_second = 16384});
  if (IsSkipped()) return;
  // The one-second silence limit is what ends the call when the server is only paused.
  MakeClient(std::chrono::seconds(1));
  bool abort_requested = false;
  // Downloads get a folder of their own, because `local` already holds the upload's source and the
  // count of entries at the end must be zero.
  const fs::path downloads = local.path() / "downloads";
  fs::create_directories(downloads);
  // This one file has two roles: it is the source of the download, and the older archive that a
  // stopped upload must leave intact.
  WriteBytes(Remote("backups/a.bck"), Pattern(kDownloadSize));
  WriteBytes(local.path() / "a.bck", Pattern(kUploadSize));
  Open();
  bool stopped = false;
  // Waits for the first positive count, so the fault strikes when bytes have already moved.
  // `stopped` makes sure that it is caused once, although progress keeps being reported.
  on_work = [&](std::int32_t count) {
    if (stopped || count <= 0) return;
    stopped = true;
    if (c.fault == Fault::kServerKilled) server->Kill();
    if (c.fault == Fault::kServerSilent) server->Pause();
  };
  // The Abort button is clicked while the pump runs: it stops the transfer, then raises the
  // request that the job reads when the call has come back.
  on_pump = [&] {
    // Does nothing until progress has been reported, so the abort meets a running transfer, and
    // nothing again once it has been requested.
    if (c.fault != Fault::kAbort || work.empty() || abort_requested) return;
    client->Abort();
    abort_requested = true;
  };
  Result<void> result = c.direction == Direction::kUpload
                            ? client->Put((local.path() / "a.bck").string(), "a.bck")
                            : client->Get("a.bck", (downloads / "a.bck").string());
  server->Resume();
  ASSERT_FALSE(work.empty());
  if (c.fault == Fault::kAbort) {
    // An aborted transfer returns success. The caller has to look at its own request flag to know
    // that the file is not complete.
    EXPECT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(abort_requested);
  } else {
    EXPECT_FALSE(result.ok());
  }
  if (c.direction == Direction::kDownload) {
    // A stopped download gives up its connection for all three faults, the abort included.
    EXPECT_FALSE(client->Connected());
    EXPECT_EQ(std::distance(fs::directory_iterator(downloads), fs::directory_iterator()), 0);
    return;
  }
  // The older archive of that name is kept; the part sent never had its name.
  EXPECT_EQ(ReadBytes(Remote("backups/a.bck")), Pattern(kDownloadSize));
  if (c.fault == Fault::kAbort) {
    // The client logged in again to remove the part.
    EXPECT_FALSE(fs::exists(Remote("backups/a.bck.nvpart")));
    const auto commands = server->Commands();
    // The removal must be the last command recorded, so nothing else is sent once the part has
    // been deleted.
    EXPECT_EQ(commands.back(), "DELE a.bck.nvpart") << ::testing::PrintToString(commands);
  } else {
    EXPECT_FALSE(client->Connected());
  }
}

// Two directions with three faults each give six cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoppedTransfer,
    ::testing::Values(
        TransferCase{"UploadServerKilled", Direction::kUpload, Fault::kServerKilled},
        TransferCase{"DownloadServerKilled", Direction::kDownload, Fault::kServerKilled},
        TransferCase{"UploadServerSilent", Direction::kUpload, Fault::kServerSilent},
        TransferCase{"DownloadServerSilent", Direction::kDownload, Fault::kServerSilent},
        TransferCase{"UploadAborted", Direction::kUpload, Fault::kAbort},
        TransferCase{"DownloadAborted", Direction::kDownload, Fault::kAbort}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Pyftpdlib, MessagesArePumpedAtLeastEvery250msDuringASlowTransfer) {
  StartServer(FtpServerKind::kPyftpdlib, {.throttle_bytes_per_second = 16384});
  if (IsSkipped()) return;
  MakeClient();
  // 40,000 bytes at 16,384 a second take more than two seconds, long enough for many pumps; the
  // ASSERT on one second below guards against a throttle that did not work.
  WriteBytes(Remote("backups/a.bck"), Pattern(40000));
  Open();
  // Drops the times recorded while connecting, so only pumps during the download are measured.
  pump_times.clear();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(client->Get("a.bck", (local.path() / "a.bck").string()).ok());
  const auto end = std::chrono::steady_clock::now();
  ASSERT_GT(end - start, std::chrono::seconds(1)) << "the transfer was not slowed down";
  // The first gap is measured from the start of the call. With pumps at 200 and 420 ms and the end
  // at 500 ms, the gaps are 200, 220 and 80 ms, and the longest is 220.
  auto last = start;
  std::chrono::steady_clock::duration longest{};
  for (const auto& time : pump_times) {
    longest = std::max(longest, time - last);
    last = time;
  }
  // Adds the gap between the last pump and the end. Without it, a transfer that stopped pumping
  // early, or never pumped, would pass.
  longest = std::max(longest, end - last);
  EXPECT_LE(longest, std::chrono::milliseconds(250))
      << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
}

}  // namespace
}  // namespace nv::test
