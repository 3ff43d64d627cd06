// SPDX-License-Identifier: GPL-3.0-or-later
// The libcurl client against real servers: what each one receives, and what the program relies on.
#include <gtest/gtest.h>

#include "tests/ftp/ftp_fixture.h"

namespace nv::test {
namespace {

struct TranscriptCase {
  FtpServerKind kind;
  bool passive;
  std::vector<std::string> expected;
};

class SessionTranscript : public FtpFixture, public ::testing::TestWithParam<TranscriptCase> {};

TEST_P(SessionTranscript, ServerSeesTheCommandsOfEachOperation) {
  StartServer(GetParam().kind);
  if (IsSkipped()) return;
  MakeClient();
  settings.ftp_passive = GetParam().passive;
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
  CloseFtpSession(*client, clock);
  EXPECT_FALSE(client->Connected());

  auto commands = server->Commands(GetParam().expected.size());
  for (auto& command : commands)  // the address and port of an active data connection vary
    if (command.starts_with("PORT ")) command = "PORT";
  EXPECT_EQ(commands, GetParam().expected);
  ASSERT_EQ(work_begin, (std::vector<std::int32_t>{70000, 0}));
  ASSERT_FALSE(work.empty());
  EXPECT_EQ(work.back(), 70000);
}

const std::vector<std::string> kPassiveTranscript = {"USER backup",
                                                     "PASS ***",
                                                     "PWD",
                                                     "CWD /backups",
                                                     "PASV",
                                                     "TYPE I",
                                                     "STOR Skype_a.bck",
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

std::vector<std::string> Active(std::vector<std::string> commands) {
  for (auto& command : commands)
    if (command == "PASV") command = "PORT";
  return commands;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, SessionTranscript,
    ::testing::Values(TranscriptCase{FtpServerKind::kPyftpdlib, true, kPassiveTranscript},
                      TranscriptCase{FtpServerKind::kPyftpdlib, false, Active(kPassiveTranscript)},
                      TranscriptCase{FtpServerKind::kProftpd, true, kPassiveTranscript}),
    [](const auto& info) {
      return std::string(KindName(info.param.kind)) + (info.param.passive ? "Passive" : "Active");
    });

}  // namespace
}  // namespace nv::test
