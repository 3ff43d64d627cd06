// SPDX-License-Identifier: GPL-3.0-or-later
// The FTP jobs with the libcurl client against independent servers as they ship (pyftpdlib,
// proftpd, vsftpd, OpenSSH's sshd) and through real proxies (tinyproxy, ssh -D): each case on
// each server, and at the end a table of which server passes which case.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ftp/curl_ftp_client.h"
#include "jobs/job_messages.h"
#include "jobs/scheduled_backup.h"
#include "tests/ftp/real_servers.h"
#include "tests/jobs/ftp_job_fixture.h"

namespace nv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

enum class Trust { kPin, kKnownHosts };

struct ServerRow {
  const char* id;     // the test's name
  const char* label;  // the table's
  RealServerKind kind;
  Transport transport;
  std::optional<RealProxyKind> proxy{};
  Trust trust = Trust::kPin;
  const char* pinned_key = "ed25519";  // the SFTP host key a pin names
};
void PrintTo(const ServerRow& row, std::ostream* out) { *out << row.label; }

const std::vector<ServerRow> kRows = {
    {"pyftpdlib_ftp", "pyftpdlib FTP", RealServerKind::kPyftpdlib, Transport::kFtp},
    {"proftpd_ftp", "proftpd FTP", RealServerKind::kProftpd, Transport::kFtp},
    {"vsftpd_ftp", "vsftpd FTP", RealServerKind::kVsftpd, Transport::kFtp},
    {"proftpd_ftps", "proftpd FTPS pinned", RealServerKind::kProftpd, Transport::kFtps},
    {"vsftpd_ftps", "vsftpd FTPS pinned", RealServerKind::kVsftpd, Transport::kFtps},
    {"sshd_sftp", "sshd SFTP pinned", RealServerKind::kSshd, Transport::kSftp},
    // libssh2 prefers ECDSA: a pin of the ed25519 key above has the client ask for that type.
    {"sshd_sftp_ecdsa",
     "sshd SFTP pinned (ECDSA)",
     RealServerKind::kSshd,
     Transport::kSftp,
     {},
     Trust::kPin,
     "ecdsa"},
    {"sshd_sftp_known_hosts",
     "sshd SFTP known_hosts",
     RealServerKind::kSshd,
     Transport::kSftp,
     {},
     Trust::kKnownHosts},
    {"proftpd_sftp", "proftpd SFTP pinned", RealServerKind::kProftpd, Transport::kSftp},
    {"pyftpdlib_ftp_tinyproxy", "pyftpdlib FTP via tinyproxy", RealServerKind::kPyftpdlib,
     Transport::kFtp, RealProxyKind::kTinyproxy},
    {"sshd_sftp_tinyproxy", "sshd SFTP via tinyproxy", RealServerKind::kSshd, Transport::kSftp,
     RealProxyKind::kTinyproxy},
    {"pyftpdlib_ftp_ssh_socks", "pyftpdlib FTP via ssh -D", RealServerKind::kPyftpdlib,
     Transport::kFtp, RealProxyKind::kSshSocks},
    {"sshd_sftp_ssh_socks", "sshd SFTP via ssh -D", RealServerKind::kSshd, Transport::kSftp,
     RealProxyKind::kSshSocks},
};

// The cases in the table's order, by test name.
const std::vector<std::string> kCases = {"BackupJobThenRestore", "ScheduledBackupThenRestore",
                                         "ChooserListing",       "ReplacesSameName",
                                         "WrongPassword",        "ServerKilledDuringUpload"};

class RealServerTest : public FtpJobFixture, public ::testing::WithParamInterface<ServerRow> {
 public:
  // Starts the row's server (and proxy) and fills the FTP page in for it; skips where they
  // cannot run, unless the machine is ours to set up (root), where that is a failure.
  void SetUp() override {
    const ServerRow& row = GetParam();
    std::string why = RealServer::Unavailable(row.kind, row.transport);
    if (why.empty() && row.proxy) why = RealProxy::Unavailable(*row.proxy);
    if (!why.empty()) {
      if (geteuid() != 0) GTEST_SKIP() << why;
      FAIL() << why;
    }
    server = std::make_unique<RealServer>(row.kind, row.transport);
    ASSERT_EQ(server->Start(), "");
    fs::create_directories(Remote(""));
    server->Own(Remote(""));
    settings.ftp_host = server->HostText(
        row.transport == Transport::kSftp && row.trust == Trust::kPin ? row.pinned_key : "");
    // What the OpenSSH client writes there at the first login: the ed25519 key it prefers,
    // its name hashed as Debian's ssh does.
    if (row.trust == Trust::kKnownHosts) {
      home.WriteFile(".ssh/known_hosts", server->KnownHostsLine("ed25519"));
      const std::string hash = "ssh-keygen -q -H -f '" +
                               (home.home() / ".ssh/known_hosts").string() + "' >/dev/null 2>&1";
      ASSERT_EQ(std::system(hash.c_str()), 0);
    }
    settings.ftp_port = std::to_string(server->port());
    settings.ftp_user = server->user();
    settings.ftp_password = server->password();
    if (row.proxy) {
      proxy = std::make_unique<RealProxy>(*row.proxy);
      ASSERT_EQ(proxy->Start(), "");
      settings.use_proxy = true;
      settings.proxy_host = proxy->HostText();
      settings.proxy_port = std::to_string(proxy->port());
      settings.proxy_user = RealProxy::kUser;
      settings.proxy_password = RealProxy::kPassword;
    }
    pump = [this] {
      ++pumped;
      if (on_pump) on_pump();
    };
    client = std::make_unique<CurlFtpClient>(pump, std::chrono::seconds(20));
  }

  void TearDown() override {
    if (!HasFailure() || !server) return;
    std::cout << "--- what " << GetParam().label << " logged:\n" << server->Log();
    if (proxy) std::cout << "--- what the proxy logged:\n" << proxy->Log();
  }

  // A path in the server's backup folder.
  fs::path Remote(const std::string& name) const { return server->home() / "backups" / name; }
  // Puts a file into the server's backup folder, owned by its login.
  void PutRemote(const std::string& name, const std::string& bytes) {
    const fs::path path = Remote(name);
    std::ofstream(path, std::ios::binary) << bytes;
    server->Own(path);
  }
  void MakeAccounts(const std::vector<std::string>& names) {
    for (const std::string& name : names) MakeAccount(name);
    LoadAccounts();
    for (const std::string& name : names) originals[name] = Files(SkypeFolder() / name);
  }
  // Deletes the accounts here, then restores them with the restore job from the server.
  void RestoreAndCheck(const std::vector<std::string>& names) {
    chooser.answer.emplace();
    for (const std::string& name : names) {
      fs::remove_all(SkypeFolder() / name);
      chooser.answer->push_back(ServerName(name));
    }
    LoadAccounts();
    ASSERT_TRUE(RunFtpRestore(*client))
        << ::testing::PrintToString(script.Texts(ScriptedDialogs::Kind::kError));
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(fs::exists(SkypeFolder() / name));
      EXPECT_EQ(Files(SkypeFolder() / name), originals[name]);
    }
    EXPECT_THAT(FileNames(settings.program_folder), IsEmpty());
  }
  // The bytes a backup of the account packs, as the jobs pack them.
  std::string PackedBytes(const std::string& account) {
    TempDir folder;
    const fs::path path = folder.path() / "packed.bck";
    PackAccount(account, path);
    return Content(path);
  }

  std::unique_ptr<RealServer> server;
  std::unique_ptr<RealProxy> proxy;
  std::unique_ptr<CurlFtpClient> client;
  std::map<std::string, std::map<std::string, std::string>> originals;
  std::function<void()> on_pump;
};

TEST_P(RealServerTest, BackupJobThenRestore) {
  MakeAccounts({"echo123", "john.doe"});

  ASSERT_TRUE(RunFtpBackup(*client))
      << ::testing::PrintToString(script.Texts(ScriptedDialogs::Kind::kError));
  for (const std::string account : {"echo123", "john.doe"})
    EXPECT_EQ(Content(Remote(ServerName(account))), PackedBytes(account)) << account;
  RestoreAndCheck({"echo123", "john.doe"});

  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation),
              ElementsAre(kBackupSentToFtp, kRestoreSucceeded));
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kError), IsEmpty());
}

// The scheduled run to disk and server sends the bytes of the disk archive.
TEST_P(RealServerTest, ScheduledBackupThenRestore) {
  MakeAccounts({"echo123", "john.doe"});
  settings.autobackup_to = kAutoBackupToDiskAndFtp;

  const ScheduledRun run = ScheduledBackup(Context(client.get())).RunScheduled();

  ASSERT_TRUE(run.succeeded) << run.failure;
  for (const std::string account : {"echo123", "john.doe"})
    EXPECT_EQ(Content(Remote(ServerName(account))), Content(ArchivePath(account))) << account;
  RestoreAndCheck({"echo123", "john.doe"});
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kError), IsEmpty());
}

// Only the folder's archives are offered: not other files, not folders.
TEST_P(RealServerTest, ChooserListing) {
  MakeAccounts({"echo123", "john.doe"});
  for (const std::string account : {"echo123", "john.doe"})
    PutRemote(ServerName(account), PackedBytes(account));
  PutRemote("notes.txt", "not an archive");
  fs::create_directories(Remote("older"));
  server->Own(Remote("older"));
  chooser.answer.reset();  // the user cancels

  RunFtpRestore(*client);

  EXPECT_THAT(chooser.shown,
              ElementsAre(UnorderedElementsAre(ServerName("echo123"), ServerName("john.doe"))));
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kError), IsEmpty());
}

// An older, longer file of the archive's name is replaced whole, not appended to or overlaid.
TEST_P(RealServerTest, ReplacesSameName) {
  MakeAccounts({"echo123"});
  const std::string packed = PackedBytes("echo123");
  PutRemote(ServerName("echo123"), std::string(packed.size() * 2, 'o'));

  ASSERT_TRUE(RunFtpBackup(*client))
      << ::testing::PrintToString(script.Texts(ScriptedDialogs::Kind::kError));

  EXPECT_EQ(Content(Remote(ServerName("echo123"))), packed);
  EXPECT_THAT(FileNames(Remote("")), ElementsAre(ServerName("echo123")));
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation), ElementsAre(kBackupSentToFtp));
}

TEST_P(RealServerTest, WrongPassword) {
  MakeAccounts({"echo123"});
  settings.ftp_password = "Wrong pass 9";

  EXPECT_FALSE(RunFtpBackup(*client));

  const auto errors = script.Texts(ScriptedDialogs::Kind::kError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].find("Wrong pass 9"), std::string::npos) << errors[0];
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation), IsEmpty());
  EXPECT_THAT(FileNames(Remote("")), IsEmpty());
  EXPECT_THAT(last_backup_writes, IsEmpty());
}

// The server dies while the archive is on its way: the job fails, says so once, and no file of
// the archive's name is left for a later restore to take as a backup.
TEST_P(RealServerTest, ServerKilledDuringUpload) {
  MakeAccount("echo123");
  // Large enough that the socket buffers do not take it whole.
  WriteSkypeFile("echo123/media.bin", Noise(24u << 20));
  LoadAccounts();
  bool killed = false;
  on_pump = [&] {
    const auto& log = window.log;
    const auto sending =
        std::find(log.begin(), log.end(), std::string("caption ") + kSendingCaption);
    const auto& bar = window.bar_positions;
    if (killed || sending == log.end() || bar.empty() || bar.back() <= 0) return;
    server->Kill();
    killed = true;
  };

  EXPECT_FALSE(RunFtpBackup(*client));

  ASSERT_TRUE(killed);
  EXPECT_EQ(script.Texts(ScriptedDialogs::Kind::kError).size(), 1u);
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation), IsEmpty());
  EXPECT_THAT(last_backup_writes, IsEmpty());
  EXPECT_THAT(FileNames(settings.program_folder), IsEmpty());
  EXPECT_FALSE(fs::exists(Remote(ServerName("echo123"))))
      << fs::file_size(Remote(ServerName("echo123"))) << " bytes left under the archive's name";
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServerTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.id); });

// Collects each case's result by row and prints the table when the program ends.
class TablePrinter : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo& info) override {
    if (std::string(info.test_suite_name()) != "Servers/RealServerTest") return;
    const std::string name = info.name();  // "Case/row"
    const std::size_t slash = name.find('/');
    const ::testing::TestResult& result = *info.result();
    results_[name.substr(slash + 1)][name.substr(0, slash)] = result.Skipped()  ? "skip"
                                                              : result.Failed() ? "FAIL"
                                                                                : "pass";
  }

  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    if (results_.empty()) return;
    std::size_t width = 0;
    for (const ServerRow& row : kRows) width = std::max(width, std::string(row.label).size());
    std::vector<std::string> header = {"server"};
    header.insert(header.end(), kCases.begin(), kCases.end());
    std::vector<std::vector<std::string>> lines = {header};
    for (const ServerRow& row : kRows) {
      const auto found = results_.find(row.id);
      if (found == results_.end()) continue;
      std::vector<std::string> line = {row.label};
      for (const std::string& name : kCases) {
        const auto cell = found->second.find(name);
        line.push_back(cell == found->second.end() ? "-" : cell->second);
      }
      lines.push_back(line);
    }
    std::cout << "\nFTP servers tested: which server passes which case\n";
    for (const auto& line : lines) {
      std::string text = line[0] + std::string(width + 2 - line[0].size(), ' ');
      for (std::size_t i = 1; i < line.size(); ++i)
        text += line[i] +
                std::string(i + 1 < line.size() ? header[i].size() + 2 - line[i].size() : 0, ' ');
      std::cout << text << "\n";
    }
    std::cout << std::flush;
  }

 private:
  std::map<std::string, std::map<std::string, std::string>> results_;
};

const bool kTablePrinted = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TablePrinter);
  return true;
}();

}  // namespace
}  // namespace nv::test
