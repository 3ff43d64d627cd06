// SPDX-License-Identifier: GPL-3.0-or-later
// The checks and steps of the FTP page and the progress handlers, over a recording client.
#include <gtest/gtest.h>

#include <optional>

#include "ftp/ftp_progress.h"
#include "ftp/ftp_session.h"
#include "settings/settings_model.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_ftp_client.h"
#include "tests/support/scripted_dialogs.h"

namespace nv::test {
namespace {

using Strings = std::vector<std::string>;

SettingsModel FilledPage() {
  SettingsModel settings;
  settings.ftp_host = "ftp.example.org";
  settings.ftp_port = "21";
  settings.ftp_user = "me";
  settings.proxy_host = "proxy";
  settings.proxy_port = "8080";
  settings.proxy_user = "you";
  return settings;
}

struct FieldsCase {
  const char* name;
  void (*change)(SettingsModel&);
  bool passes;
  Strings shown;
};

class CheckFtpFieldsTest : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(CheckFtpFieldsTest, RefusesBlankFieldsWithTheirMessage) {
  SettingsModel settings = FilledPage();
  GetParam().change(settings);
  ScriptedDialogs dialogs;
  EXPECT_EQ(CheckFtpFields(settings, dialogs), GetParam().passes);
  EXPECT_EQ(dialogs.Texts(ScriptedDialogs::Kind::kInformation), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, CheckFtpFieldsTest,
    ::testing::Values(
        FieldsCase{"AllFilledPasswordsEmpty", [](SettingsModel&) {}, true, {}},
        FieldsCase{
            "BlankHost", [](SettingsModel& s) { s.ftp_host = " \t"; }, false, {kNotEnoughFtpData}},
        FieldsCase{
            "EmptyPort", [](SettingsModel& s) { s.ftp_port = ""; }, false, {kNotEnoughFtpData}},
        FieldsCase{
            "BlankUser", [](SettingsModel& s) { s.ftp_user = "  "; }, false, {kNotEnoughFtpData}},
        FieldsCase{"ProxyFieldsIgnoredWithoutUseProxy",
                   [](SettingsModel& s) { s.proxy_host = s.proxy_port = s.proxy_user = ""; },
                   true,
                   {}},
        FieldsCase{"ProxyFilledProxyPasswordEmpty",
                   [](SettingsModel& s) { s.use_proxy = true; },
                   true,
                   {}},
        FieldsCase{"BlankProxyHost",
                   [](SettingsModel& s) {
                     s.use_proxy = true;
                     s.proxy_host = " ";
                   },
                   false,
                   {kNotEnoughProxyData}},
        FieldsCase{"BlankProxyUser",
                   [](SettingsModel& s) {
                     s.use_proxy = true;
                     s.proxy_user = "";
                   },
                   false,
                   {kNotEnoughProxyData}},
        FieldsCase{"ServerFieldsFirst",
                   [](SettingsModel& s) {
                     s.use_proxy = true;
                     s.ftp_user = s.proxy_port = "";
                   },
                   false,
                   {kNotEnoughFtpData}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrepareFtpSession, CopiesTrimmedValuesAndConnects) {
  SettingsModel settings = FilledPage();
  settings.ftp_host = "  ftp.example.org ";
  settings.ftp_user = "\tme ";
  settings.ftp_password = " pass word ";
  settings.ftp_passive = true;
  settings.use_proxy = true;
  settings.proxy_host = " proxy ";
  settings.proxy_password = " secret ";
  RecordingFtpClient client;
  auto prepared = PrepareFtpSession(client, settings);
  ASSERT_TRUE(prepared.ok()) << prepared.error();
  EXPECT_TRUE(*prepared);
  EXPECT_EQ(client.calls, Strings{"Connect"});
  EXPECT_EQ(client.Login().host, "ftp.example.org");
  EXPECT_EQ(client.Login().port, 21);
  EXPECT_EQ(client.Login().username, "me");
  EXPECT_EQ(client.Login().password, "pass word");
  EXPECT_TRUE(client.Login().passive);
  EXPECT_EQ(client.Proxy().host, "proxy");
  EXPECT_EQ(client.Proxy().port, 8080);
  EXPECT_EQ(client.Proxy().username, "you");
  EXPECT_EQ(client.Proxy().password, "secret");
}

TEST(PrepareFtpSession, ProxyValuesStayWhenUseProxyIsUnchecked) {
  RecordingFtpClient client;
  client.SetProxy({"earlier", 3128, "old", "pw"});
  ASSERT_TRUE(PrepareFtpSession(client, FilledPage()).ok());
  EXPECT_EQ(client.Proxy().host, "earlier");
  EXPECT_EQ(client.Proxy().port, 3128);
}

TEST(PrepareFtpSession, TheProxyIsUsedExactlyWhenUseProxyIsChecked) {
  for (const bool checked : {true, false}) {
    SettingsModel settings = FilledPage();
    settings.use_proxy = checked;
    RecordingFtpClient client;
    client.SetProxy({"earlier", 3128, "old", "pw", !checked});
    ASSERT_TRUE(PrepareFtpSession(client, settings).ok());
    EXPECT_EQ(client.Proxy().use, checked);
  }
}

TEST(PrepareFtpSession, PortTextThatIsNoWholeNumberFailsBeforeAnythingIsSent) {
  for (const char* port : {"21 ", " 21", "2 1", "21a", "99999999999"}) {
    SettingsModel settings = FilledPage();
    settings.ftp_port = port;
    RecordingFtpClient client;
    auto prepared = PrepareFtpSession(client, settings);
    ASSERT_FALSE(prepared.ok()) << port;
    EXPECT_EQ(prepared.error(), "'" + std::string(port) + "' is not a valid integer value");
    EXPECT_TRUE(client.calls.empty()) << port;
  }
}

TEST(PrepareFtpSession, ConnectedClientIsNotConnectedAgain) {
  RecordingFtpClient client;
  client.connected = true;
  auto prepared = PrepareFtpSession(client, FilledPage());
  ASSERT_TRUE(prepared.ok());
  EXPECT_TRUE(*prepared);
  EXPECT_TRUE(client.calls.empty());
}

TEST(PrepareFtpSession, RefusedConnectionIsTheError) {
  RecordingFtpClient client;
  client.connect_result = MakeError("Login incorrect.");
  auto prepared = PrepareFtpSession(client, FilledPage());
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.error(), "Login incorrect.");
}

TEST(EnterFtpFolder, SendsTheFieldAsItStandsAndNothingForABlankOne) {
  const std::vector<std::pair<std::string, Strings>> cases = {
      {"", {}}, {" \t ", {}}, {"/backups", {"ChangeDir /backups"}}, {"/b ", {"ChangeDir /b "}}};
  for (const auto& [folder, calls] : cases) {
    SettingsModel settings = FilledPage();
    settings.ftp_folder = folder;
    RecordingFtpClient client;
    EXPECT_TRUE(EnterFtpFolder(client, settings).ok());
    EXPECT_EQ(client.calls, calls) << "'" << folder << "'";
  }
}

TEST(CloseFtpSession, DisconnectsThenPauses) {
  RecordingFtpClient client;
  client.connected = true;
  FakeClock clock;
  CloseFtpSession(client, clock);
  EXPECT_EQ(client.calls, Strings{"Disconnect"});
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(clock.pauses(), std::vector<int>{kCloseFtpPauseMs});
}

// The byte bar as the handlers leave it.
class RecordingView final : public FtpProgressView {
 public:
  bool main_visible = true;
  bool progress_visible = true;
  std::int32_t expected = -1;
  std::optional<std::int32_t> bar_max;
  std::optional<std::int32_t> bar_position;

  bool MainWindowVisible() override { return main_visible; }
  bool ProgressWindowVisible() override { return progress_visible; }
  std::int32_t ExpectedSize() override { return expected; }
  void SetByteBarMax(std::int32_t maximum) override { bar_max = maximum; }
  void SetByteBarPosition(std::int32_t position) override { bar_position = position; }
};

struct ProgressCase {
  const char* name;
  bool main_visible;
  bool progress_visible;
  std::int32_t expected_size;
  std::int32_t work_count_max;
  std::optional<std::int32_t> bar_max;  // after FTPWorkBegin; none: untouched
  bool pumps;
};

class ProgressHandlers : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressHandlers, DriveTheByteBarOnlyWhenBothWindowsAreVisible) {
  const ProgressCase& c = GetParam();
  RecordingView view;
  view.main_visible = c.main_visible;
  view.progress_visible = c.progress_visible;
  view.expected = c.expected_size;
  int pumped = 0;
  const FtpWorkEvents events = FtpProgressEvents(view, [&pumped] { ++pumped; });
  events.work_begin(c.work_count_max);
  EXPECT_EQ(view.bar_max, c.bar_max);
  EXPECT_EQ(view.bar_position, c.bar_max ? std::optional<std::int32_t>(0) : std::nullopt);
  events.work(1234);
  EXPECT_EQ(view.bar_position, c.pumps ? std::optional<std::int32_t>(1234) : std::nullopt);
  EXPECT_EQ(pumped, c.pumps ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressHandlers,
    ::testing::Values(
        ProgressCase{"UploadRunsToTheFileSize", true, true, -1, 5000, 5000, true},
        ProgressCase{"DownloadRunsToTheExpectedSize", true, true, 7000, 0, 7000, true},
        ProgressCase{"DownloadWithoutSizeHasNoScale", true, true, -1, 0, 0, true},
        ProgressCase{"MainWindowHidden", false, true, -1, 5000, std::nullopt, false},
        ProgressCase{"ProgressWindowHidden", true, false, -1, 5000, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nv::test
