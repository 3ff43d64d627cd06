// SPDX-License-Identifier: GPL-3.0-or-later
// The FTP jobs with the libcurl client against real servers: what each server sees of a run,
// and what a hostile server can and cannot make the restore do.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "ftp/curl_ftp_client.h"
#include "jobs/ftp_job_window.h"
#include "jobs/job_messages.h"
#include "tests/ftp/ftp_test_server.h"
#include "tests/ftp/proxy_test_server.h"
#include "tests/jobs/ftp_job_fixture.h"

namespace nv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

const char* KindName(FtpServerKind kind) {
  return kind == FtpServerKind::kPyftpdlib ? "pyftpdlib" : "proftpd";
}

class ServerJobTest : public FtpJobFixture {
 public:
  // Starts the server with a "/backups" folder and points the FTP page at it; skips the test
  // where the server cannot run and the machine is not ours to set up.
  void StartServer(FtpServerKind kind, FtpServerOptions options = {}) {
    if (const std::string why = FtpTestServer::Unavailable(kind); !why.empty()) {
      if (geteuid() != 0) GTEST_SKIP() << why;
      FAIL() << why;
    }
    server = std::make_unique<FtpTestServer>(kind, std::move(options));
    ASSERT_EQ(server->Start(), "");
    fs::create_directories(server->home() / "backups");
    settings.ftp_port = std::to_string(server->port());
    settings.ftp_user = FtpTestServer::kUser;
    settings.ftp_password = FtpTestServer::kPassword;
    pump = [this] {
      ++pumped;
      if (on_pump) on_pump();
    };
    client = std::make_unique<CurlFtpClient>(pump, std::chrono::seconds(5));
  }
  // Packs the accounts into the server's home under `prefix` and their usual names, then deletes
  // their data here; remembers each account's files.
  void ArchivesOnServer(const std::vector<std::string>& names,
                        const std::string& prefix = "backups/") {
    for (const std::string& name : names) MakeAccount(name);
    LoadAccounts();
    for (const std::string& name : names) {
      const fs::path path = server->home() / (prefix + ServerName(name));
      fs::create_directories(path.parent_path());
      PackAccount(name, path);
      originals[name] = Files(SkypeFolder() / name);
      fs::remove_all(SkypeFolder() / name);
    }
    LoadAccounts();
  }
  bool Restored(const std::string& account) {
    return fs::exists(SkypeFolder() / account) &&
           Files(SkypeFolder() / account) == originals[account];
  }
  // The commands the server received, with the password masked by the server's log.
  std::vector<std::string> Commands(std::size_t at_least) const {
    return server->Commands(at_least);
  }

  std::unique_ptr<FtpTestServer> server;
  std::unique_ptr<CurlFtpClient> client;
  std::map<std::string, std::map<std::string, std::string>> originals;
  std::function<void()> on_pump;
};

class OnEachServer : public ServerJobTest, public ::testing::WithParamInterface<FtpServerKind> {};

// PWD, TYPE I and REST 0 are the client's own questions; the SIZE after each STOR checks that
// the server holds the whole archive.
TEST_P(OnEachServer, BackupSendsEachArchiveIntoTheFolderAndQuits) {
  StartServer(GetParam());
  if (IsSkipped()) return;
  for (const std::string account : {"echo123", "john.doe"}) MakeAccount(account);
  LoadAccounts();
  // A file of the first archive's name is replaced.
  std::ofstream(server->home() / "backups" / ServerName("echo123")) << "older";

  ASSERT_TRUE(RunFtpBackup(*client));

  std::vector<std::string> expected = {"USER backup",  "PASS ***", "PWD",   "CWD /backups",
                                       "CWD /backups", "PASV",     "TYPE I"};
  for (const std::string account : {"echo123", "john.doe"}) {
    if (account != "echo123") expected.insert(expected.end(), {"CWD /backups", "PASV"});
    const auto stored = Stored(ServerName(account));
    expected.insert(expected.end(), stored.begin(), stored.end());
    expected.insert(expected.end(), {"SIZE " + ServerName(account), "REST 0"});
  }
  expected.push_back("QUIT");
  EXPECT_EQ(Commands(expected.size()), expected);
  EXPECT_THAT(FileNames(settings.program_folder), IsEmpty());
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation), ElementsAre(kBackupSentToFtp));
  // What the server holds restores to the accounts' files.
  for (const std::string account : {"echo123", "john.doe"}) {
    SCOPED_TRACE(account);
    TempDir out;
    TBackupFile reader(platform, dialogs, {});
    ASSERT_TRUE(reader.Restore((server->home() / "backups" / ServerName(account)).string(),
                               out.path().string() + "/", "", false));
    EXPECT_EQ(Content(out.path() / "main.db"), Content(SkypeFolder() / account / "main.db"));
  }
  // The byte bar ran to the size of the last archive.
  EXPECT_EQ(window.bar_max, static_cast<std::int32_t>(fs::file_size(server->home() / "backups" /
                                                                    ServerName("john.doe"))));
  EXPECT_EQ(window.bar_positions.back(), window.bar_max);
}

TEST_P(OnEachServer, RestoreListsDownloadsTheChosenArchivesAndQuits) {
  StartServer(GetParam());
  if (IsSkipped()) return;
  ArchivesOnServer({"echo123", "john.doe"});
  chooser.answer = {ServerName("echo123"), ServerName("john.doe")};

  ASSERT_TRUE(RunFtpRestore(*client));

  // In the server's order.
  EXPECT_THAT(chooser.shown,
              ElementsAre(UnorderedElementsAre(ServerName("echo123"), ServerName("john.doe"))));
  std::vector<std::string> expected = {"USER backup",
                                       "PASS ***",
                                       "PWD",
                                       "CWD /backups",
                                       "PASV",
                                       "TYPE A",
                                       "NLST *.bck",
                                       "TYPE I",
                                       "SIZE " + ServerName("echo123"),
                                       "REST 0",
                                       "PASV",
                                       "RETR " + ServerName("echo123"),
                                       "SIZE " + ServerName("john.doe"),
                                       "REST 0",
                                       "PASV",
                                       "RETR " + ServerName("john.doe"),
                                       "QUIT"};
  if (GetParam() == FtpServerKind::kPyftpdlib) expected = ListedWithoutPattern(expected);
  EXPECT_EQ(Commands(expected.size()), expected);
  EXPECT_TRUE(Restored("echo123"));
  EXPECT_TRUE(Restored("john.doe"));
  EXPECT_THAT(FileNames(settings.program_folder), IsEmpty());
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation), ElementsAre(kRestoreSucceeded));
  EXPECT_EQ(window.bar_max, static_cast<std::int32_t>(fs::file_size(server->home() / "backups" /
                                                                    ServerName("john.doe"))));
}

// Whether the server matches the pattern or refuses it, a folder without archives opens the
// chooser empty; cancelling it closes the connection without a message.
TEST_P(OnEachServer, RestoreFromAFolderWithoutArchivesShowsAnEmptyChooser) {
  StartServer(GetParam());
  if (IsSkipped()) return;
  MakeAccount("echo123");
  LoadAccounts();
  std::ofstream(server->home() / "backups" / "notes.txt") << "not an archive";
  chooser.answer = std::nullopt;

  EXPECT_FALSE(RunFtpRestore(*client));

  EXPECT_THAT(chooser.shown, ElementsAre(IsEmpty()));
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kError), IsEmpty());
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation), IsEmpty());
  EXPECT_FALSE(client->Connected());
}

TEST_P(OnEachServer, RefusedLoginEndsTheBackupBeforeAnythingChangesAndHidesThePassword) {
  StartServer(GetParam());
  if (IsSkipped()) return;
  MakeAccount("echo123");
  LoadAccounts();
  settings.ftp_password = "Wrong pass";
  settings.run_skype_after_backup = true;

  EXPECT_FALSE(RunFtpBackup(*client));

  const auto errors = script.Texts(ScriptedDialogs::Kind::kError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].find("Wrong pass"), std::string::npos) << errors[0];
  EXPECT_EQ(window.progress_count, 0);
  EXPECT_THAT(platform.opened, IsEmpty());
  EXPECT_THAT(FileNames(settings.program_folder), IsEmpty());
  EXPECT_FALSE(client->Connected());
}

// "Keep backups" on the server: of each account the archive just sent and the newest older one
// stay; older ones go with their volumes. The other account's, which share the prefix, count
// for it alone; files of no backup stay. One that cannot be deleted (a folder of that name) is
// named in the box that ends the backup.
TEST_P(OnEachServer, BackupDeletesTheOldArchivesOfEachAccountBeyondTheNewest) {
  StartServer(GetParam());
  if (IsSkipped()) return;
  MakeAccount("anna");
  MakeAccount("anna.k");
  LoadAccounts();
  settings.keep_backups = 2;
  const fs::path folder = server->home() / "backups";
  const DateTime older[] = {kJobMoment - 1, kJobMoment - 30, kJobMoment - 400};
  for (const std::string account : {"anna", "anna.k"})
    for (const DateTime moment : older) WriteOldArchive(folder / NameAt(account, moment));
  const std::string volume =
      NameAt("anna", older[2]).substr(0, NameAt("anna", older[2]).size() - 4);
  std::ofstream(folder / (volume + ".002")) << "second volume";
  const std::vector<std::string> foreign = {"notes.txt", "Skype_anna_weekly.bck",
                                            "Skype_anna_2026-01-01 120000.bck"};
  for (const std::string& name : foreign) std::ofstream(folder / name) << "mine";
  const std::string stuck = NameAt("anna.k", kJobMoment - 500);
  fs::create_directories(folder / stuck);

  ASSERT_TRUE(RunFtpBackup(*client)) << ::testing::PrintToString(window.log);

  std::vector<std::string> expected = foreign;
  expected.insert(expected.end(), {stuck, ServerName("anna"), NameAt("anna", older[0]),
                                   ServerName("anna.k"), NameAt("anna.k", older[0])});
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, expected);
  const auto warnings = script.Texts(ScriptedDialogs::Kind::kWarning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with(std::string(kBackupSentToFtp) + "\r" +
                                      kOldArchivesNotDeleted + "\r" + stuck + ": "))
      << warnings[0];
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kError), IsEmpty());
  EXPECT_FALSE(client->Connected());
}

INSTANTIATE_TEST_SUITE_P(Servers, OnEachServer,
                         ::testing::Values(FtpServerKind::kPyftpdlib, FtpServerKind::kProftpd),
                         [](const auto& info) { return std::string(KindName(info.param)); });

// The Abort button clicked once a slow transfer has moved its first bytes.
class AbortedTransfer : public ServerJobTest,
                        public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(AbortedTransfer, StopsTheJobWithOnlyTheAbortMessageAndLeavesNoArchiveBehind) {
  const auto [upload, sftp] = GetParam();
  StartServer(sftp ? FtpServerKind::kProftpd : FtpServerKind::kPyftpdlib,
              {.throttle_bytes_per_second = 65536, .sftp = sftp});
  if (IsSkipped()) return;
  if (sftp) {
    settings.ftp_host = "sftp://127.0.0.1";
    home.WriteFile(".ssh/known_hosts", server->known_hosts_line());
  }
  MakeAccount("echo123");
  // Large enough that neither the socket buffers nor one throttled second take it whole.
  WriteSkypeFile("echo123/media.bin", Noise(upload ? (24u << 20) : (1u << 20)));
  if (!upload) {
    ArchivesOnServer({"echo123"});
    chooser.answer = {ServerName("echo123")};
  } else {
    LoadAccounts();
  }
  // A transfer has begun (its bar set to 0) and moved bytes since.
  on_pump = [this] {
    const auto& bar = window.bar_positions;
    const auto begun = std::find(bar.rbegin(), bar.rend(), 0);
    if (control.abort_requested || begun == bar.rend() || begun == bar.rbegin() || bar.back() <= 0)
      return;
    AbortFtpTransfer(*client, control);
  };

  EXPECT_FALSE(upload ? RunFtpBackup(*client) : RunFtpRestore(*client));

  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation), ElementsAre(kFtpAbortedByUser));
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kError), IsEmpty());
  EXPECT_FALSE(control.abort_requested);
  EXPECT_THAT(FileNames(settings.program_folder), IsEmpty());
  const auto commands = Commands(0);
  EXPECT_FALSE(client->Connected());
  if (upload) {
    // What reached the server of the archive went under a temporary name, deleted there.
    EXPECT_THAT(commands, ::testing::Contains((sftp ? "REMOVE backups/" : "DELE ") +
                                              ServerName("echo123") + ".nvpart"));
    EXPECT_TRUE(fs::is_empty(server->home() / "backups"));
    EXPECT_THAT(last_backup_writes, IsEmpty());
  } else {
    EXPECT_FALSE(fs::exists(SkypeFolder() / "echo123"));
  }
}

INSTANTIATE_TEST_SUITE_P(Directions, AbortedTransfer,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Upload" : "Download") +
                                  (std::get<1>(info.param) ? "Sftp" : "");
                         });

// A server that lists what it likes and answers SIZE with what it likes.
struct HostileCase {
  const char* name;
  std::vector<std::string> listing;  // also what the user checks
  std::string size_reply;
  std::vector<std::string> restored;
  bool succeeds;
  std::vector<std::string> retrieved;  // RETR commands the server saw
};
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileServer : public ServerJobTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileServer, NothingLandsOutsideTheProgramFolder) {
  const HostileCase& c = GetParam();
  StartServer(FtpServerKind::kPyftpdlib, {.listing = c.listing, .size_reply = c.size_reply});
  if (IsSkipped()) return;
  // The archives where the server's names lead on its side.
  ArchivesOnServer({"echo123"}, "backups/sub/");
  ArchivesOnServer({"john.doe"}, "");
  ArchivesOnServer({"mary77"}, "backups/x\\");  // a name with a backslash in it
  chooser.answer = c.listing;
  const fs::path outside = home.home() / "x.bck";
  home.WriteFile("prog/" + ServerName("echo123"), "older copy");  // replaced only by a whole one
  // Everything but the Skype data, which the restore writes, and the program folder.
  auto Elsewhere = [&] {
    auto files = Files(home.home());
    std::erase_if(files, [](const auto& f) {
      return f.first.starts_with(".Skype/") || f.first.starts_with("prog/") ||
             f.first.starts_with(".config/");
    });
    return files;
  };
  const auto before = Elsewhere();
  const auto server_before = Files(server->home());

  EXPECT_EQ(RunFtpRestore(*client), c.succeeds) << ::testing::PrintToString(window.log);

  std::vector<std::string> restored;
  for (const std::string account : {"echo123", "john.doe", "mary77"})
    if (Restored(account)) restored.push_back(account);
  EXPECT_EQ(restored, c.restored);
  EXPECT_EQ(Elsewhere(), before);
  EXPECT_EQ(Files(server->home()), server_before);
  EXPECT_FALSE(fs::exists(outside));
  std::vector<std::string> retrieved;
  for (const std::string& command : Commands(0))
    if (command.starts_with("RETR ")) retrieved.push_back(command);
  EXPECT_EQ(retrieved, c.retrieved);
  // A size past 2 GiB, taken as a 32-bit value, leaves the byte bar without a scale.
  if (!c.size_reply.empty()) {
    EXPECT_EQ(window.bar_max, 0);
  }
  const auto left = FileNames(settings.program_folder);
  if (c.succeeds) {
    EXPECT_THAT(left, IsEmpty());
    EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation), ElementsAre(kRestoreSucceeded));
  } else {
    // No partial download; the older file stays unless a whole download replaced it.
    for (const std::string& name : left) EXPECT_EQ(name, ServerName("echo123"));
    if (!left.empty()) {
      EXPECT_EQ(Content(fs::path(settings.program_folder) / left[0]), "older copy");
    }
    EXPECT_EQ(script.Texts(ScriptedDialogs::Kind::kError).size(), 1u);
    EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation), IsEmpty());
  }
}

enum class Trust { kNone, kKnownHosts, kPin };

struct TransportCase {
  const char* name;
  bool tls;
  std::optional<ProxyKind> proxy;
  FtpServerKind kind = FtpServerKind::kPyftpdlib;
  // SFTP (proftpd), its host key trusted through known_hosts or a pin.
  Trust sftp = Trust::kNone;
};

void PrintTo(const TransportCase& c, std::ostream* out) { *out << c.name; }

// A whole backup and restore through each way to the server.
class EachTransport : public ServerJobTest, public ::testing::WithParamInterface<TransportCase> {};

TEST_P(EachTransport, BackupThenRestoreBringsTheAccountsBack) {
  const TransportCase& c = GetParam();
  const bool sftp = c.sftp != Trust::kNone;
  StartServer(sftp ? FtpServerKind::kProftpd : c.kind, {.tls = c.tls, .sftp = sftp});
  if (IsSkipped()) return;
  if (c.tls) settings.ftp_host = "ftps://127.0.0.1#sha256=" + server->public_key_sha256();
  if (c.sftp == Trust::kKnownHosts) {
    settings.ftp_host = "sftp://127.0.0.1";
    home.WriteFile(".ssh/known_hosts", server->known_hosts_line());
  } else if (c.sftp == Trust::kPin) {
    settings.ftp_host = "sftp://127.0.0.1#sha256=" + server->host_key_fingerprint().substr(7);
  }
  std::unique_ptr<ProxyTestServer> proxy;
  if (c.proxy) {
    proxy = std::make_unique<ProxyTestServer>(*c.proxy);
    ASSERT_EQ(proxy->Start(), "");
    settings.use_proxy = true;
    settings.ftp_passive = true;
    settings.proxy_host = *c.proxy == ProxyKind::kSocks5 ? "socks5://127.0.0.1" : "127.0.0.1";
    settings.proxy_port = std::to_string(proxy->port());
    settings.proxy_user = ProxyTestServer::kUser;
    settings.proxy_password = ProxyTestServer::kPassword;
  }
  for (const std::string account : {"echo123", "john.doe"}) MakeAccount(account);
  LoadAccounts();
  for (const std::string account : {"echo123", "john.doe"})
    originals[account] = Files(SkypeFolder() / account);
  // An older archive that "Keep backups" deletes, listed and deleted through the same way.
  settings.keep_backups = 1;
  const fs::path old_archive = server->home() / "backups" / NameAt("echo123", kJobMoment - 7);
  WriteOldArchive(old_archive);

  ASSERT_TRUE(RunFtpBackup(*client)) << ::testing::PrintToString(window.log);
  EXPECT_FALSE(fs::exists(old_archive));
  for (const std::string account : {"echo123", "john.doe"}) fs::remove_all(SkypeFolder() / account);
  LoadAccounts();
  chooser.answer = {ServerName("echo123"), ServerName("john.doe")};
  ASSERT_TRUE(RunFtpRestore(*client)) << ::testing::PrintToString(window.log);

  EXPECT_TRUE(Restored("echo123"));
  EXPECT_TRUE(Restored("john.doe"));
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation),
              ElementsAre(kBackupSentToFtp, kRestoreSucceeded));
  const auto commands = Commands(0);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "PROT P"), c.tls ? 2 : 0);
  // The backup's control connection, two uploads, the refused pattern and the folder's list of
  // the old archives, the restore's control connection, the refused pattern and the folder's
  // list, and two downloads; over SFTP one connection for each job.
  if (proxy) {
    const std::size_t connections = sftp ? 2 : 10;
    EXPECT_EQ(proxy->Tunnels(connections).size(), connections);
  }
  if (sftp) {
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "PASS ***"), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EachTransport,
    ::testing::Values(
        TransportCase{"Ftp", false, {}}, TransportCase{"FtpsPinned", true, {}},
        TransportCase{"ProftpdFtpsPinned", true, {}, FtpServerKind::kProftpd},
        TransportCase{"FtpsHttpProxy", true, ProxyKind::kHttp},
        TransportCase{"FtpSocks5Proxy", false, ProxyKind::kSocks5},
        TransportCase{"SftpKnownHost", false, {}, {}, Trust::kKnownHosts},
        TransportCase{"SftpPinnedHttpProxy", false, ProxyKind::kHttp, {}, Trust::kPin},
        TransportCase{"SftpSocks5Proxy", false, ProxyKind::kSocks5, {}, Trust::kKnownHosts}),
    [](const auto& info) { return std::string(info.param.name); });

std::string Name(const char* account) { return ArchiveNameOnServer(account, kJobStamp); }

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileServer,
    ::testing::Values(
        HostileCase{"FolderPartsAndHugeSize",
                    {"sub/" + Name("echo123"), "../" + Name("john.doe"), "x\\" + Name("mary77")},
                    "3000000000",
                    {"echo123", "john.doe", "mary77"},
                    true,
                    {"RETR sub/" + Name("echo123"), "RETR ../" + Name("john.doe"),
                     "RETR x\\" + Name("mary77")}},
        HostileCase{"VanishedFile",
                    {"gone/" + Name("echo123"), "sub/" + Name("echo123")},
                    "",
                    {},
                    false,
                    {"RETR gone/" + Name("echo123")}},
        HostileCase{"NamesOfNoFile", {"sub/..", "sub/"}, "", {}, false, {}},
        HostileCase{"ParentFolderName", {"../x.bck"}, "", {}, false, {"RETR ../x.bck"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nv::test
