// SPDX-License-Identifier: GPL-3.0-or-later
// The libcurl client over explicit TLS against a real TLS server: what it sends, and what it
// refuses before the login goes out.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/ftp/ftp_fixture.h"

namespace nv::test {
namespace {

bool SentTheLogin(const std::vector<std::string>& commands) {
  return std::any_of(commands.begin(), commands.end(), [](const std::string& command) {
    return command.starts_with("USER") || command.starts_with("PASS");
  });
}

class Ftps : public FtpFixture, public ::testing::Test {
 protected:
  void Start(bool tls) {
    StartServer(FtpServerKind::kPyftpdlib, {.tls = tls});
    if (IsSkipped()) return;
    MakeClient(std::chrono::seconds(5));
  }
  std::string Pinned(const std::string& hex) const { return "ftps://127.0.0.1#sha256=" + hex; }
};

TEST_F(Ftps, PinnedServerSeesTlsCommandsAndEveryOperationWorks) {
  Start(true);
  if (IsSkipped()) return;
  settings.ftp_host = " " + Pinned(server->public_key_sha256()) + " ";
  const std::string bytes = Pattern(70000);
  WriteBytes(local.path() / "Skype_a.bck", bytes);

  Open();
  ASSERT_TRUE(client->Connected());
  auto put = client->Put((local.path() / "Skype_a.bck").string(), "Skype_a.bck");
  ASSERT_TRUE(put.ok()) << put.error();
  EXPECT_EQ(ReadBytes(Remote("backups/Skype_a.bck")), bytes);
  auto names = client->List("*.bck");
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_EQ(*names, std::vector<std::string>{"Skype_a.bck"});
  EXPECT_EQ(client->Size("Skype_a.bck"), 70000);
  auto got = client->Get("Skype_a.bck", (local.path() / "copy.bck").string());
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(ReadBytes(local.path() / "copy.bck"), bytes);
  ASSERT_TRUE(client->Delete("Skype_a.bck").ok());
  FakeClock clock;
  CloseFtpSession(*client, clock);

  const std::vector<std::string> expected = {"AUTH TLS",         "USER backup", "PASS ***",
                                             "PBSZ 0",           "PROT P",      "PWD",
                                             "CWD /backups",     "PASV",        "TYPE I",
                                             "STOR Skype_a.bck", "PASV",        "TYPE A",
                                             "NLST *.bck",       "TYPE I",      "SIZE Skype_a.bck",
                                             "REST 0",           "PASV",        "RETR Skype_a.bck",
                                             "DELE Skype_a.bck", "QUIT"};
  EXPECT_EQ(server->Commands(expected.size()), expected);
}

// The pin may be written as openssl prints it: upper case, in colon-separated pairs.
TEST_F(Ftps, PinAcceptsOpensslsNotation) {
  Start(true);
  if (IsSkipped()) return;
  std::string hex;
  for (std::size_t i = 0; i < server->public_key_sha256().size(); i += 2)
    hex += (i ? ":" : "") + server->public_key_sha256().substr(i, 2);
  std::transform(hex.begin(), hex.end(), hex.begin(), ::toupper);
  settings.ftp_host = Pinned(hex);
  Open();
  EXPECT_TRUE(client->Connected());
}

struct RefusalCase {
  const char* name;
  bool server_tls;
  // The host field, given the hash of the server's real key.
  std::string (*host)(const std::string& key);
  // What the message must hold (the key stands for the real key's hex digits).
  std::vector<std::string> message_holds;
};

class FtpsRefusal : public Ftps, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FtpsRefusal, NothingButTheTlsRequestReachesTheServer) {
  const RefusalCase& c = GetParam();
  Start(c.server_tls);
  if (IsSkipped()) return;
  const std::string key = server->public_key_sha256();
  settings.ftp_host = c.host(key);
  auto prepared = PrepareFtpSession(*client, settings);
  ASSERT_FALSE(prepared.ok());
  EXPECT_FALSE(client->Connected());
  for (std::string part : c.message_holds) {
    if (const auto at = part.find("KEY"); at != std::string::npos) part.replace(at, 3, key);
    EXPECT_NE(prepared.error().find(part), std::string::npos) << prepared.error();
  }
  EXPECT_EQ(prepared.error().find(FtpTestServer::kPassword), std::string::npos);
  const auto commands = server->Commands();
  EXPECT_FALSE(SentTheLogin(commands)) << ::testing::PrintToString(commands);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FtpsRefusal,
    ::testing::Values(
        RefusalCase{"SelfSignedUnpinned",
                    true,
                    [](const std::string&) { return std::string("ftps://127.0.0.1"); },
                    {"not trusted", "ftps://127.0.0.1#sha256=KEY"}},
        RefusalCase{"WrongPin",
                    true,
                    [](const std::string& key) {
                      std::string wrong = key;
                      wrong[0] = wrong[0] == '0' ? '1' : '0';
                      return "ftps://127.0.0.1#sha256=" + wrong;
                    },
                    {"does not match", "ftps://127.0.0.1#sha256=KEY"}},
        RefusalCase{"ServerWithoutTls",
                    false,
                    [](const std::string&) {
                      return std::string("ftps://127.0.0.1#sha256=") + std::string(64, 'a');
                    },
                    {"encrypted connection"}},
        RefusalCase{"MalformedPin",
                    true,
                    [](const std::string&) { return std::string("ftps://127.0.0.1#sha256=abc"); },
                    {"64 hexadecimal digits"}},
        RefusalCase{"UnknownScheme",
                    true,
                    [](const std::string&) { return std::string("http://127.0.0.1"); },
                    {"Unknown protocol"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nv::test
