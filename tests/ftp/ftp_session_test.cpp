// SPDX-License-Identifier: GPL-3.0-or-later
// The checks and steps of the FTP page and the progress handlers, over a recording client.
#include <gtest/gtest.h>

#include <optional>

#include "ftp/ftp_address.h"
#include "ftp/ftp_progress.h"
#include "ftp/ftp_session.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_ftp_client.h"
#include "tests/support/scripted_dialogs.h"

namespace nv::test {
namespace {

using Strings = std::vector<std::string>;

// A page that passes the field check as it stands, so each test changes only what it is about.
// Both passwords, the folder, passive and use_proxy keep their defaults. The proxy fields are
// filled even so, which lets a test turn the proxy on with one line.
FtpFields FilledPage() {
  FtpFields fields;
  fields.host = "ftp.example.org";
  fields.port = "21";
  fields.user = "me";
  fields.proxy_host = "proxy";
  fields.proxy_port = "8080";
  fields.proxy_user = "you";
  return fields;
}

// One change to the filled page and what the check must make of it. The change is a plain function
// pointer, so the lambdas in the table can't capture anything.
struct FieldsCase {
  const char* name;
  void (*change)(FtpFields&);
  bool passes;
  Strings shown;
};

class CheckFtpFieldsTest : public ::testing::TestWithParam<FieldsCase> {};

// Compares the whole list of information texts, not just its last entry: a passing page must show
// nothing, and a refused one exactly one message even if more than one field is blank.
TEST_P(CheckFtpFieldsTest, RefusesBlankFieldsWithTheirMessage) {
  FtpFields fields = FilledPage();
  GetParam().change(fields);
  ScriptedDialogs dialogs;
  EXPECT_EQ(CheckFtpFields(fields, dialogs), GetParam().passes);
  EXPECT_EQ(dialogs.Texts(ScriptedDialogs::Kind::kInformation), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, CheckFtpFieldsTest,
    ::testing::Values(
        FieldsCase{"AllFilledPasswordsEmpty", [](FtpFields&) {}, true, {}},
        FieldsCase{"BlankHost", [](FtpFields& s) { s.host = " \t"; }, false, {kNotEnoughFtpData}},
        FieldsCase{"EmptyPort", [](FtpFields& s) { s.port = ""; }, false, {kNotEnoughFtpData}},
        FieldsCase{"BlankUser", [](FtpFields& s) { s.user = "  "; }, false, {kNotEnoughFtpData}},
        FieldsCase{"ProxyFieldsIgnoredWithoutUseProxy",
                   [](FtpFields& s) { s.proxy_host = s.proxy_port = s.proxy_user = ""; },
                   true,
                   {}},
        FieldsCase{
            "ProxyFilledProxyPasswordEmpty", [](FtpFields& s) { s.use_proxy = true; }, true, {}},
        FieldsCase{"BlankProxyHost",
                   [](FtpFields& s) {
                     // Without this the blank proxy host would pass, as the case
                     // ProxyFieldsIgnoredWithoutUseProxy shows.
                     s.use_proxy = true;
                     s.proxy_host = " ";
                   },
                   false,
                   {kNotEnoughProxyData}},
        FieldsCase{"BlankProxyUser",
                   [](FtpFields& s) {
                     s.use_proxy = true;
                     s.proxy_user = "";
                   },
                   false,
                   {kNotEnoughProxyData}},
        FieldsCase{"ServerFieldsFirst",
                   [](FtpFields& s) {
                     // One field of each group is blank here. Only the server message may appear,
                     // so the check has to stop at the first group that fails.
                     s.use_proxy = true;
                     s.user = s.proxy_port = "";
                   },
                   false,
                   {kNotEnoughFtpData}}),
    [](const auto& info) { return std::string(info.param.name); });

// Spaces and tabs go from both ends of a value but stay inside it: " pass word " becomes "pass
// word". The port texts arrive as numbers, "8080" as 8080.
TEST(PrepareFtpSession, CopiesTrimmedValuesAndConnects) {
  FtpFields fields = FilledPage();
  fields.host = "  ftp.example.org ";
  fields.user = "\tme ";
  fields.password = " pass word ";
  fields.passive = true;
  fields.use_proxy = true;
  fields.proxy_host = " proxy ";
  fields.proxy_password = " secret ";
  RecordingFtpClient client;
  auto prepared = PrepareFtpSession(client, fields);
  // The result must be ok before it is dereferenced: ok() tells that no step failed, and the bool
  // inside is looked at separately.
  ASSERT_TRUE(prepared.ok()) << prepared.error();
  EXPECT_TRUE(*prepared);
  // Setting the login and the proxy leaves no entry in the recorded calls, so this list holds just
  // what would go to the server.
  EXPECT_EQ(client.calls, Strings{"Connect"});
  EXPECT_EQ(client.Login().address.host, "ftp.example.org");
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
  // These values differ from those of the filled page ("proxy", 8080), so copying the page's proxy
  // fields by mistake would show.
  client.SetProxy({"earlier", 3128, "old", "pw"});
  ASSERT_TRUE(PrepareFtpSession(client, FilledPage()).ok());
  EXPECT_EQ(client.Proxy().host, "earlier");
  EXPECT_EQ(client.Proxy().port, 3128);
}

TEST(PrepareFtpSession, TheProxyIsUsedExactlyWhenUseProxyIsChecked) {
  for (const bool checked : {true, false}) {
    FtpFields fields = FilledPage();
    fields.use_proxy = checked;
    RecordingFtpClient client;
    // The client starts with the opposite flag. A session that never wrote the flag would fail
    // both rounds, and one that only ever turned it on would fail the round with false.
    client.SetProxy({"earlier", 3128, "old", "pw", !checked});
    ASSERT_TRUE(PrepareFtpSession(client, fields).ok());
    EXPECT_EQ(client.Proxy().use, checked);
  }
}

TEST(PrepareFtpSession, PortTextThatIsNoWholeNumberFailsBeforeAnythingIsSent) {
  // Unlike the host, the port isn't trimmed: "21 " and " 21" fail just as "21a" does. The last
  // text is all digits but larger than a 32-bit integer can hold (2147483647).
  for (const char* port : {"21 ", " 21", "2 1", "21a", "99999999999"}) {
    FtpFields fields = FilledPage();
    fields.port = port;
    RecordingFtpClient client;
    auto prepared = PrepareFtpSession(client, fields);
    ASSERT_FALSE(prepared.ok()) << port;
    // The message quotes the port text unchanged, with its blanks, so "21 " appears as '21 '.
    EXPECT_EQ(prepared.error(), "'" + std::string(port) + "' is not a valid integer value");
    EXPECT_TRUE(client.calls.empty()) << port;
  }
}

// The host field reaches the client read: how to connect, to which host, trusting which key.
TEST(PrepareFtpSession, TheClientGetsTheHostFieldRead) {
  // The expected pin is written as lower-case hex digits, whatever form the host field used; it is
  // empty where no key is pinned.
  struct Case {
    std::string host;
    FtpTransport transport;
    std::string pin_hex;
  };
  // The same host comes out of three spellings. The pin may be 64 hex digits in either case, or
  // unpadded Base64: 43 characters carry the 32 bytes of a SHA-256, which are again 64 hex digits
  // when printed.
  const std::vector<Case> cases = {
      {" ftp.example.org ", FtpTransport::kFtp, ""},
      {"ftps://ftp.example.org#sha256=" + std::string(64, 'A'), FtpTransport::kFtps,
       std::string(64, 'a')},
      {"sftp://ftp.example.org#sha256=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU",
       FtpTransport::kSftp, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    FtpFields fields = FilledPage();
    fields.host = c.host;
    RecordingFtpClient client;
    ASSERT_TRUE(PrepareFtpSession(client, fields).ok());
    EXPECT_EQ(client.Login().address.transport, c.transport);
    EXPECT_EQ(client.Login().address.host, "ftp.example.org");
    EXPECT_EQ(HexDigits(client.Login().address.key_sha256), c.pin_hex);
  }
}

// Refused with the message ReadFtpAddress gives, before the port is read and before the client
// is touched.
TEST(PrepareFtpSession, UnreadableHostFieldFailsFirst) {
  // An unknown scheme, a pin of three digits instead of 64, and a pin on a host without a scheme,
  // which means plain FTP and has no key to compare.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://ftp.example.org",
       "Unknown protocol \"http://\" in the FTP host: use a plain host name, ftp://, ftps:// or "
       "sftp://."},
      {"ftps://ftp.example.org#sha256=abc", "The pinned SHA-256 must be 64 hexadecimal digits."},
      {"ftp.example.org#sha256=" + std::string(64, 'a'),
       "Only an ftps:// or sftp:// host can pin a key."}};
  for (const auto& [host, message] : cases) {
    SCOPED_TRACE(host);
    FtpFields fields = FilledPage();
    fields.host = " " + host + " ";
    // The port is wrong as well, so the message reveals which field was read first. With a valid
    // port this test couldn't tell the order.
    fields.port = "21a";
    // The reader is asked directly too, to prove that the session passes its message on without
    // adding to it or rewording it.
    auto read = ReadFtpAddress(fields);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), message);
    RecordingFtpClient client;
    auto prepared = PrepareFtpSession(client, fields);
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.error(), message);
    EXPECT_TRUE(client.calls.empty());
    EXPECT_EQ(client.Login().address.host, "");
  }
}

// An open connection counts as success: the result is true, though no Connect is recorded.
TEST(PrepareFtpSession, ConnectedClientIsNotConnectedAgain) {
  RecordingFtpClient client;
  client.connected = true;
  auto prepared = PrepareFtpSession(client, FilledPage());
  ASSERT_TRUE(prepared.ok());
  EXPECT_TRUE(*prepared);
  EXPECT_TRUE(client.calls.empty());
}

// A refused login comes back as a failed result with the client's own text, not as an ok result
// that holds false.
TEST(PrepareFtpSession, RefusedConnectionIsTheError) {
  RecordingFtpClient client;
  client.connect_result = MakeError("Login incorrect.");
  auto prepared = PrepareFtpSession(client, FilledPage());
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.error(), "Login incorrect.");
}

// Trimming only decides whether the field is blank. What is sent keeps its blanks, since a folder
// name may end in one: "/b " goes out as "ChangeDir /b ", while " \t " sends nothing and still
// succeeds.
TEST(EnterFtpFolder, SendsTheFieldAsItStandsAndNothingForABlankOne) {
  const std::vector<std::pair<std::string, Strings>> cases = {
      {"", {}}, {" \t ", {}}, {"/backups", {"ChangeDir /backups"}}, {"/b ", {"ChangeDir /b "}}};
  for (const auto& [folder, calls] : cases) {
    FtpFields fields = FilledPage();
    fields.folder = folder;
    RecordingFtpClient client;
    EXPECT_TRUE(EnterFtpFolder(client, fields).ok());
    EXPECT_EQ(client.calls, calls) << "'" << folder << "'";
  }
}

// The fake clock notes the pause instead of sleeping, so the test can demand exactly one pause of
// the set length.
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
  // -1 stands for a size that isn't known; the handlers must turn it into a maximum of 0, not pass
  // it on.
  std::int32_t expected = -1;
  // Optional, because 0 is a real value for the bar: an empty optional means the handlers never
  // touched it.
  std::optional<std::int32_t> bar_max;
  std::optional<std::int32_t> bar_position;

  bool MainWindowVisible() override { return main_visible; }
  bool ProgressWindowVisible() override { return progress_visible; }
  std::int32_t ExpectedSize() override { return expected; }
  void SetByteBarMax(std::int32_t maximum) override { bar_max = maximum; }
  void SetByteBarPosition(std::int32_t position) override { bar_position = position; }
};

// What the two events are given and what must be left on the bar. A transfer that reports its own
// count, 5000, uses that. One that reports 0 takes the expected size, 7000, or 0 if that is -1.
struct ProgressCase {
  const char* name;
  bool main_visible;
  bool progress_visible;
  std::int32_t expected_size;
  std::int32_t work_count_max;
  std::optional<std::int32_t> bar_max;  // after FTPWorkBegin; none: untouched
  // Whether the work event moves the bar and runs the pump; the two go together in each case.
  bool pumps;
};

class ProgressHandlers : public ::testing::TestWithParam<ProgressCase> {};

// Runs one begin and one work event against the recording view. With either window hidden, both
// must leave the bar alone and the pump unrun.
TEST_P(ProgressHandlers, DriveTheByteBarOnlyWhenBothWindowsAreVisible) {
  const ProgressCase& c = GetParam();
  RecordingView view;
  view.main_visible = c.main_visible;
  view.progress_visible = c.progress_visible;
  view.expected = c.expected_size;
  int pumped = 0;
  // The callback counts through a reference, so the counter has to be declared before the events
  // and outlive them.
  const FtpWorkEvents events = FtpProgressEvents(view, [&pumped] { ++pumped; });
  events.work_begin(c.work_count_max);
  EXPECT_EQ(view.bar_max, c.bar_max);
  // Beginning also puts the position back to 0, or a second transfer would start where the last
  // one ended. A hidden window leaves the position unset as well.
  EXPECT_EQ(view.bar_position, c.bar_max ? std::optional<std::int32_t>(0) : std::nullopt);
  // The position is passed on as it is, even where the maximum is 0 and 1234 lies beyond it.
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
