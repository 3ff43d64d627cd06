// SPDX-License-Identifier: GPL-3.0-or-later
// The libcurl client over explicit TLS, over SFTP and through proxies, against real servers and
// proxies: what each one sees, and what the client refuses before the login goes out.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "tests/ftp/ftp_fixture.h"
#include "tests/ftp/proxy_test_server.h"

namespace nv::test {
namespace {

// Runs the client through whole sessions and through refused ones, and judges each by four
// witnesses: the server's command log, the proxy's tunnel log, the files on disk and the text of
// the error. Ftps starts a server and makes the client, ProxyFixture puts a proxy in between, and
// the parameterized suites derive from one of the two. The order within a test matters: the server
// starts first, a skip ends the test, then the fields are changed, and only then is the session
// opened. Refusals call PrepareFtpSession directly, and this helper then tells whether a user or
// password reached the server.
bool SentTheLogin(const std::vector<std::string>& commands) {
  return std::any_of(commands.begin(), commands.end(), [](const std::string& command) {
    return command.starts_with("USER") || command.starts_with("PASS");
  });
}

class Ftps : public FtpFixture, public ::testing::Test {
 protected:
  // Leaves fields.host alone: a test that asks for TLS sets the address itself afterwards, as the
  // pin can only be read from the running server.
  void Start(bool tls, bool echo_password = false, FtpServerKind kind = FtpServerKind::kPyftpdlib) {
    StartServer(kind, {.tls = tls, .echo_password = echo_password});
    // GTEST_SKIP ends only the function it stands in, so a skip raised while the server starts
    // must be checked for again here and once more in each test; otherwise the test would go on
    // without a server.
    if (IsSkipped()) return;
    MakeClient(std::chrono::seconds(5));
  }
  // proftpd over SFTP, its host key in the known_hosts of the user running the client.
  void StartSftp() {
    StartServer(FtpServerKind::kProftpd, {.sftp = true});
    if (IsSkipped()) return;
    // The address carries no pin, so whether the host key is accepted rests on known_hosts alone.
    fields.host = "sftp://127.0.0.1";
    // The line holds the host key of the server just started, so it can be written only after
    // StartServer and must be there before the client connects.
    home.WriteFile(".ssh/known_hosts", server->known_hosts_line());
    MakeClient(std::chrono::seconds(5));
  }
  // Takes the digits as they come, with or without colons, and either the hash of the public key
  // or the certificate's fingerprint; FtpsPin relies on this to try each form.
  std::string Pinned(const std::string& hex) const { return "ftps://127.0.0.1#sha256=" + hex; }

  // Stands for the home of the user running the client: the .ssh/known_hosts that the client
  // reads, and that the tests compare afterwards, lies in here.
  TempHome home;
};

// The names of the files the server opened, listed, removed or renamed, in order; the SSH
// handshake and the reads and writes in between are left out.
std::vector<std::string> SftpFileCommands(const std::vector<std::string>& commands) {
  // Order and repeats are kept, so the result can be compared with a full list and shows an
  // operation that was sent twice.
  std::vector<std::string> kept;
  for (const std::string& command : commands) {
    // For an entry without a blank, find gives npos and substr returns the whole text: "KEXINIT"
    // stays "KEXINIT", while "STOR /backups/a" becomes "STOR".
    const std::string verb = command.substr(0, command.find(' '));
    // The whole verb is compared, not its beginning, so an entry matches at most one of the seven
    // words and is kept at most once.
    for (const char* wanted : {"USER", "PASS", "OPENDIR", "STOR", "RETR", "REMOVE", "RENAME"})
      if (verb == wanted) kept.push_back(command);
  }
  return kept;
}

TEST_F(Ftps, SftpKnownHostSeesEveryOperationInTheFolderBelowTheHome) {
  // The client is ready after this, but no connection is open yet; the files below are laid out
  // before Open so that the first listing already finds them.
  StartSftp();
  if (IsSkipped()) return;
  // 70000 bytes are more than 64 KiB, so the content does not fit a single 16-bit length; the same
  // number is what Size has to report below.
  const std::string bytes = Pattern(70000);
  WriteBytes(local.path() / "Skype_a.bck", bytes);
  // This file and the folder below exist only to be left out: the listing of *.bck must come back
  // with Skype_a.bck alone.
  WriteBytes(Remote("backups/notes.txt"), "not an archive");
  fs::create_directories(Remote("backups/old"));
  // Read before the first connection, so that the comparison at the end covers the whole session.
  const std::string known_hosts = ReadBytes(home.home() / ".ssh/known_hosts");

  Open();
  ASSERT_TRUE(client->Connected());
  // A folder that is not there is refused, and the folder entered stays.
  EXPECT_FALSE(client->ChangeDir("missing").ok());
  // Put writes to the name with ".nvpart" added and renames it once complete, as the STOR and
  // RENAME entries below show; a cut upload therefore never stands under the archive's own name.
  auto put = client->Put((local.path() / "Skype_a.bck").string(), "Skype_a.bck");
  ASSERT_TRUE(put.ok()) << put.error();
  EXPECT_EQ(ReadBytes(Remote("backups/Skype_a.bck")), bytes);
  // The mask leaves the nine permission bits, which must be exactly 0600: read and write for the
  // owner, nothing for the group or others.
  EXPECT_EQ(fs::status(Remote("backups/Skype_a.bck")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  auto names = client->List("*.bck");
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_EQ(*names, std::vector<std::string>{"Skype_a.bck"});
  EXPECT_EQ(client->Size("Skype_a.bck"), 70000);
  // A missing file is reported as -1, which keeps it apart from an empty one of size 0.
  EXPECT_EQ(client->Size("missing.bck"), -1);
  auto got = client->Get("Skype_a.bck", (local.path() / "copy.bck").string());
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(ReadBytes(local.path() / "copy.bck"), bytes);
  auto deleted = client->Delete("Skype_a.bck");
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_FALSE(fs::exists(Remote("backups/Skype_a.bck")));
  // The second removal of the same name must fail; it still reaches the server, which is why
  // REMOVE stands twice in the log below.
  EXPECT_FALSE(client->Delete("Skype_a.bck").ok());
  FakeClock clock;
  CloseFtpSession(*client, clock);
  EXPECT_FALSE(client->Connected());

  // Size opens the file as a download does; "rm" names it from the home.
  const std::vector<std::string> expected = {
      "USER backup",
      "USER backup",
      "PASS ***",
      "OPENDIR /backups/",
      "OPENDIR /backups/missing/",
      "STOR /backups/Skype_a.bck.nvpart",
      "RENAME backups/Skype_a.bck.nvpart backups/Skype_a.bck",
      "OPENDIR /backups/",
      "RETR /backups/Skype_a.bck",
      "RETR /backups/missing.bck",
      "RETR /backups/Skype_a.bck",
      "REMOVE backups/Skype_a.bck",
      "REMOVE backups/Skype_a.bck"};
  // The log follows the calls one by one. Every SSH authentication request names the user, so USER
  // can stand twice for one login. The three OPENDIR entries are Open, the refused ChangeDir and
  // List; the three RETR entries are the two Size calls and Get.
  EXPECT_EQ(SftpFileCommands(server->Commands()), expected)
      << ::testing::PrintToString(server->Commands());
  // Byte for byte the same: a session with a known host adds nothing to the file and rewrites
  // nothing in it.
  EXPECT_EQ(ReadBytes(home.home() / ".ssh/known_hosts"), known_hosts);
}

// Ftps already derives from ::testing::Test, so only WithParamInterface is added; TestWithParam
// would bring in a second Test base. The other parameterized suites here do the same.
class FtpsOnEachServer : public Ftps, public ::testing::WithParamInterface<FtpServerKind> {};

TEST_P(FtpsOnEachServer, PinnedServerSeesTlsCommandsAndEveryOperationWorks) {
  Start(true, false, GetParam());
  if (IsSkipped()) return;
  // The session opens only if the blanks around the address are dropped before it is parsed.
  fields.host = " " + Pinned(server->public_key_sha256()) + " ";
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

  // AUTH TLS stands before USER, so the login travels encrypted; PBSZ 0 and PROT P then extend the
  // encryption to the data connections. The order is part of the check.
  std::vector<std::string> expected = {"AUTH TLS", "USER backup",  "PASS ***", "PBSZ 0", "PROT P",
                                       "PWD",      "CWD /backups", "PASV",     "TYPE I"};
  for (const std::string& command : Stored("Skype_a.bck")) expected.push_back(command);
  for (const char* command : {"PASV", "TYPE A", "NLST *.bck", "TYPE I", "SIZE Skype_a.bck",
                              "REST 0", "PASV", "RETR Skype_a.bck", "DELE Skype_a.bck", "QUIT"})
    expected.push_back(command);
  // pyftpdlib refuses a pattern in NLST, so its log shows another exchange for the listing. The
  // list must be adjusted before its size is used in the next line, as its length may change.
  if (GetParam() == FtpServerKind::kPyftpdlib) expected = ListedWithoutPattern(expected);
  EXPECT_EQ(server->Commands(expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpsOnEachServer,
                         ::testing::Values(FtpServerKind::kPyftpdlib, FtpServerKind::kProftpd),
                         [](const auto& info) { return std::string(KindName(info.param)); });

// The server comes back with another key between two calls: the new connection is refused before
// the login, as at the start of a job.
TEST_F(Ftps, SftpKeyChangedBetweenCallsIsRefusedOnTheNewConnection) {
  StartSftp();
  if (IsSkipped()) return;
  WriteBytes(local.path() / "a.bck", "archive");
  // This first connection is accepted, since known_hosts still holds the key the server offers.
  Open();
  ASSERT_EQ(server->Restart(), "");  // a new host key, known_hosts keeps the old one
  // The login of the first connection was legitimate and is in the log; without clearing it,
  // SentTheLogin below would find that one.
  server->ClearCommands();
  // The restart ended the old connection, so Put has to connect anew, and the host key is checked
  // again there.
  auto put = client->Put((local.path() / "a.bck").string(), "a.bck");
  ASSERT_FALSE(put.ok());
  // The fingerprint is read after the restart, so the message must name the key that the server
  // offers now, not the one in known_hosts.
  EXPECT_NE(put.error().find("(" + server->host_key_fingerprint() + ") is not the one"),
            std::string::npos)
      << put.error();
  EXPECT_FALSE(SentTheLogin(server->Commands())) << ::testing::PrintToString(server->Commands());
  EXPECT_FALSE(fs::exists(Remote("backups/a.bck")));
}

// The pin is a function, not a text, because the key exists only once the server runs. The lambdas
// in the table capture nothing and so convert to this plain pointer.
struct PinCase {
  const char* name;
  // The host field's pin, given the server.
  std::string (*pin)(const FtpTestServer& server);
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; without it a failing case would be shown as raw bytes. The same holds for the other
// PrintTo functions below.
void PrintTo(const PinCase& c, std::ostream* out) { *out << c.name; }

// remove only moves the kept characters to the front and returns the new end; erase then cuts the
// rest off. "AB:CD" becomes "ABCD".
std::string WithoutColons(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ':'), text.end());
  return text;
}

class FtpsPin : public Ftps, public ::testing::WithParamInterface<PinCase> {};

// The hash of the public key or the certificate's fingerprint, as openssl and FTP clients show
// them, each with or without colons: the login goes out once, over the pinned connection.
TEST_P(FtpsPin, EitherFormLogsIn) {
  Start(true);
  if (IsSkipped()) return;
  fields.host = Pinned(GetParam().pin(*server));
  Open();
  EXPECT_TRUE(client->Connected());
  // In a TLS session the log begins with AUTH TLS, USER and PASS, so three entries reach just as
  // far as the password.
  const auto commands = server->Commands(3);
  // Exactly one, not at least one: a client that logged in on one connection and again on a second
  // would fail here.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "PASS ***"), 1)
      << ::testing::PrintToString(commands);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FtpsPin,
    ::testing::Values(PinCase{"KeyHash",
                              [](const FtpTestServer& s) { return s.public_key_sha256(); }},
                      PinCase{"KeyHashInColonPairs",
                              [](const FtpTestServer& s) {
                                std::string hex;
                                // Steps through the digits in pairs and puts a colon before each
                                // pair but the first: "ab12cd" gives "ab:12:cd", and the 64 digits
                                // of a SHA-256 give 32 pairs with 31 colons.
                                for (std::size_t i = 0; i < s.public_key_sha256().size(); i += 2)
                                  hex += (i ? ":" : "") + s.public_key_sha256().substr(i, 2);
                                // Upper case as well as colons, so this case also requires that
                                // the comparison ignores the case of the digits.
                                std::transform(hex.begin(), hex.end(), hex.begin(), ::toupper);
                                return hex;
                              }},
                      PinCase{"CertificateFingerprint",
                              [](const FtpTestServer& s) { return s.certificate_fingerprint(); }},
                      PinCase{"CertificateFingerprintWithoutColons",
                              [](const FtpTestServer& s) {
                                // The opposite form of the same fingerprint: colons taken out and
                                // the digits in lower case.
                                std::string hex = WithoutColons(s.certificate_fingerprint());
                                std::transform(hex.begin(), hex.end(), hex.begin(), ::tolower);
                                return hex;
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

// libssh2 would wait for an SSH answer until the silence limit; the FTP greeting is named at once.
TEST_F(Ftps, SftpToAnFtpServerSaysItIsOne) {
  Start(false);
  if (IsSkipped()) return;
  // Replaces the client with the 5-second limit that Start made. With the longer limit, a client
  // that simply waited for an SSH answer would hold up the test noticeably.
  MakeClient();  // the silence limit of a job
  fields.host = "sftp://127.0.0.1";
  auto prepared = PrepareFtpSession(*client, fields);
  ASSERT_FALSE(prepared.ok());
  // The server's greeting is quoted in the message, so the user can see what answered at that
  // port.
  EXPECT_NE(prepared.error().find("answers as an FTP server (\"220 ready\")"), std::string::npos)
      << prepared.error();
  EXPECT_FALSE(SentTheLogin(server->Commands())) << ::testing::PrintToString(server->Commands());
}

// The FTP port left in the port field is the likeliest reason why SFTP fails there.
TEST_F(Ftps, SftpOnPort21HintsAtPort22) {
  // No server is started, so the port, user and password are filled in here by hand; the check is
  // on the text of the message alone.
  MakeClient(std::chrono::seconds(5));
  fields.host = "sftp://127.0.0.1";
  fields.port = "21";
  fields.user = "backup";
  fields.password = "x";
  auto prepared = PrepareFtpSession(*client, fields);
  ASSERT_FALSE(prepared.ok());
  EXPECT_NE(prepared.error().find("port 22"), std::string::npos) << prepared.error();
}

// libcurl cannot protect a data connection the server opens: refused before anything is sent.
TEST_F(Ftps, ActiveModeIsRefusedBeforeTheServerIsReached) {
  Start(true);
  if (IsSkipped()) return;
  // The pin is the right one, so that active mode is the only thing left to refuse.
  fields.host = Pinned(server->public_key_sha256());
  fields.passive = false;
  auto prepared = PrepareFtpSession(*client, fields);
  ASSERT_FALSE(prepared.ok());
  EXPECT_NE(prepared.error().find("active mode"), std::string::npos) << prepared.error();
  // Not even AUTH TLS may be logged: the refusal comes from the fields themselves, before a
  // connection is used.
  EXPECT_TRUE(server->Commands().empty());
}

// One row for each reason to refuse an encrypted session. server_tls tells whether the server
// offers TLS at all; message_holds may contain placeholders that the test fills in, since the key
// differs from server to server.
struct RefusalCase {
  const char* name;
  bool server_tls;
  // The host field, given the hash of the server's real key.
  std::string (*host)(const std::string& key);
  // What the message must hold (the key stands for the real key's hex digits).
  std::vector<std::string> message_holds;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class FtpsRefusal : public Ftps, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FtpsRefusal, NothingButTheTlsRequestReachesTheServer) {
  const RefusalCase& c = GetParam();
  Start(c.server_tls);
  if (IsSkipped()) return;
  const std::string key = server->public_key_sha256();
  fields.host = c.host(key);
  auto prepared = PrepareFtpSession(*client, fields);
  ASSERT_FALSE(prepared.ok());
  EXPECT_FALSE(client->Connected());
  // A copy, not a reference, as the placeholder is replaced in it while the table's row must stay
  // unchanged.
  for (std::string part : c.message_holds) {
    // Only capitals match, so in "public key SHA-256 KEY" the last word is replaced and "key"
    // stays. "sha256=KEY" becomes "sha256=" and the 64 digits, which makes the test demand an
    // address the user can copy.
    if (const auto at = part.find("KEY"); at != std::string::npos) part.replace(at, 3, key);
    if (part == "FINGERPRINT") part = server->certificate_fingerprint();
    EXPECT_NE(prepared.error().find(part), std::string::npos) << prepared.error();
  }
  // The session never got as far as the login, yet the password was in the fields; the message
  // must not carry it.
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
                    {"not trusted", "FINGERPRINT", "ftps://127.0.0.1#sha256=KEY"}},
        RefusalCase{"WrongPin",
                    true,
                    [](const std::string& key) {
                      // Changes the first digit alone: "3f..." becomes "0f..." and "0f..." becomes
                      // "1f...". The pin always differs from the key but keeps 64 valid digits, so
                      // it fails at the comparison and not as malformed.
                      std::string wrong = key;
                      wrong[0] = wrong[0] == '0' ? '1' : '0';
                      return "ftps://127.0.0.1#sha256=" + wrong;
                    },
                    {"neither as its fingerprint nor as the hash of its public key", "FINGERPRINT",
                     "public key SHA-256 KEY", "ftps://127.0.0.1#sha256=KEY"}},
        RefusalCase{"ServerWithoutTls",
                    false,
                    [](const std::string&) {
                      // The pin is well formed, so the refusal must come from the server's lack of
                      // TLS and not from reading the field.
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

// The server, a proxy and the FTP page with "Use Proxy" checked.
class ProxyFixture : public Ftps {
 protected:
  // For SFTP, tls and echo_password have no effect, as StartSftp takes neither. drop_after is
  // passed on to the proxy; the tests that need complete transfers leave it at 0.
  void StartBoth(ProxyKind kind, bool tls, bool echo_password = false, int drop_after = 0,
                 bool sftp = false) {
    if (sftp)
      StartSftp();
    else
      Start(tls, echo_password);
    if (IsSkipped()) return;
    // StartSftp has already set its own address, so only FTPS needs one here; plain FTP keeps the
    // host that the fixture has.
    if (tls) fields.host = Pinned(server->public_key_sha256());
    proxy = std::make_unique<ProxyTestServer>(kind, drop_after);
    ASSERT_EQ(proxy->Start(), "");
    fields.use_proxy = true;
    // An address without a scheme means an HTTP proxy; SOCKS5 has to be named. The blanks around
    // it must be dropped for the session to work.
    fields.proxy_host = kind == ProxyKind::kSocks5 ? " socks5://127.0.0.1 " : "127.0.0.1";
    fields.proxy_port = std::to_string(proxy->port());
    fields.proxy_user = ProxyTestServer::kUser;
    // The proxy knows the password without the blanks, so a session through it also shows that
    // they are trimmed.
    fields.proxy_password = std::string(" ") + ProxyTestServer::kPassword + " ";
  }
  // A member of the derived class, so it is destroyed before the server that the base fixture
  // holds: the proxy goes first, then what it connects to.
  std::unique_ptr<ProxyTestServer> proxy;
};

// tls and sftp are alternatives, and no row sets both; the default lets the FTP rows leave sftp
// out.
struct ProxyCase {
  const char* name;
  ProxyKind kind;
  bool tls;
  bool sftp = false;
};

void PrintTo(const ProxyCase& c, std::ostream* out) { *out << c.name; }

class ThroughProxy : public ProxyFixture, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(ThroughProxy, ControlAndDataConnectionsGoThroughTheProxy) {
  const ProxyCase& c = GetParam();
  StartBoth(c.kind, c.tls, false, 0, c.sftp);
  if (IsSkipped()) return;
  const std::string bytes = Pattern(70000);
  WriteBytes(local.path() / "a.bck", bytes);
  Open();
  ASSERT_TRUE(client->Put((local.path() / "a.bck").string(), "a.bck").ok());
  auto names = client->List("*.bck");
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_EQ(*names, std::vector<std::string>{"a.bck"});
  auto got = client->Get("a.bck", (local.path() / "copy.bck").string());
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(ReadBytes(local.path() / "copy.bck"), bytes);
  FakeClock clock;
  CloseFtpSession(*client, clock);

  // The control connection, then one data connection for each transfer (the list is two, as
  // pyftpdlib refuses the pattern); SFTP needs just one.
  const std::size_t connections = c.sftp ? 1 : 5;
  // For FTP: 1 control connection, 1 for Put, 2 for List and 1 for Get make 5. A transfer that
  // went around the proxy would leave the count short.
  const auto tunnels = proxy->Tunnels(connections);
  ASSERT_EQ(tunnels.size(), connections) << ::testing::PrintToString(tunnels);
  // The first tunnel must lead to the server's own port, as it carries the control connection. The
  // data connections go to ports the server picks for each transfer, so the loop below can check
  // only their host.
  EXPECT_EQ(tunnels[0], "CONNECT 127.0.0.1:" + std::to_string(server->port()));
  for (const std::string& tunnel : tunnels) EXPECT_TRUE(tunnel.starts_with("CONNECT 127.0.0.1:"));
  // The first entry shows which protocol really ran through the tunnel: the SSH key exchange, the
  // request for TLS, or a plain login.
  EXPECT_EQ(server->Commands(1).front(), c.sftp ? "KEXINIT" : c.tls ? "AUTH TLS" : "USER backup");
}

INSTANTIATE_TEST_SUITE_P(Cases, ThroughProxy,
                         ::testing::Values(ProxyCase{"Http", ProxyKind::kHttp, false},
                                           ProxyCase{"HttpFtps", ProxyKind::kHttp, true},
                                           ProxyCase{"Socks5", ProxyKind::kSocks5, false},
                                           ProxyCase{"Socks5Ftps", ProxyKind::kSocks5, true},
                                           ProxyCase{"HttpSftp", ProxyKind::kHttp, false, true},
                                           ProxyCase{"Socks5Sftp", ProxyKind::kSocks5, false,
                                                     true}),
                         [](const auto& info) { return std::string(info.param.name); });

// change runs on a page that is otherwise complete and valid, so each row differs from a working
// session in one field only.
struct ProxyRefusalCase {
  const char* name;
  ProxyKind kind;
  void (*change)(FtpFields&);
  std::string message_holds;
  bool proxy_asked;  // whether the proxy saw a request (and refused it)
};

void PrintTo(const ProxyRefusalCase& c, std::ostream* out) { *out << c.name; }

class ProxyRefusal : public ProxyFixture, public ::testing::WithParamInterface<ProxyRefusalCase> {};

// Neither password appears in the message, and nothing reaches the FTP server.
TEST_P(ProxyRefusal, FailsBeforeTheServerIsReached) {
  const ProxyRefusalCase& c = GetParam();
  StartBoth(c.kind, false);
  if (IsSkipped()) return;
  // Must come after StartBoth, which fills in the working proxy fields and would overwrite the
  // change.
  c.change(fields);
  auto prepared = PrepareFtpSession(*client, fields);
  ASSERT_FALSE(prepared.ok());
  EXPECT_NE(prepared.error().find(c.message_holds), std::string::npos) << prepared.error();
  // All three are looked for in every row, also the password that the row does not use: the
  // message is built from fields that hold them.
  for (const std::string secret :
       {FtpTestServer::kPassword, ProxyTestServer::kPassword, "Wrong proxy pass"})
    EXPECT_EQ(prepared.error().find(secret), std::string::npos) << prepared.error();
  EXPECT_FALSE(client->Connected());
  const auto tunnels = proxy->Tunnels(c.proxy_asked ? 1 : 0);
  if (c.proxy_asked) {
    ASSERT_EQ(tunnels.size(), 1u);
    // The proxy was reached and turned the client away itself, so the one entry is a refusal and
    // no tunnel was opened.
    EXPECT_TRUE(tunnels[0].starts_with("REFUSED")) << tunnels[0];
  } else {
    EXPECT_TRUE(tunnels.empty());
  }
  EXPECT_TRUE(server->Commands().empty());
}

// Named functions, not lambdas, so that the HTTP row and the SOCKS5 row can share this one.
void WrongProxyPassword(FtpFields& s) { s.proxy_password = "Wrong proxy pass"; }
void ActiveMode(FtpFields& s) { s.passive = false; }

// 407 is HTTP's status for a proxy that wants valid credentials. Active mode is refused by the
// client before it asks the proxy, hence the false in that row.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyRefusal,
    ::testing::Values(
        ProxyRefusalCase{"HttpWrongPassword", ProxyKind::kHttp, WrongProxyPassword,
                         "through the proxy 127.0.0.1 (CONNECT tunnel failed, response 407)", true},
        ProxyRefusalCase{"Socks5WrongPassword", ProxyKind::kSocks5, WrongProxyPassword,
                         "through the proxy socks5://127.0.0.1", true},
        ProxyRefusalCase{"ActiveMode", ProxyKind::kHttp, ActiveMode,
                         "Active mode cannot go through a proxy", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameter is the direction: true uploads, false downloads.
class DroppedTunnel : public ProxyFixture, public ::testing::WithParamInterface<bool> {};

// The data tunnel closes after its first megabyte: the call fails, no partial file is left here.
TEST_P(DroppedTunnel, MidTransferFailsTheCallAndLeavesNoLocalFile) {
  const bool upload = GetParam();
  // 16 MiB against a limit of 1 MiB (1 << 20 bytes): the tunnel closes after a sixteenth of the
  // file, well before the transfer could finish. The control connection carries only short
  // commands and stays below the limit.
  constexpr std::size_t kSize = 16u << 20;
  StartBoth(ProxyKind::kHttp, false, false, 1 << 20);
  if (IsSkipped()) return;
  WriteBytes(local.path() / "up.bck", Pattern(kSize));
  WriteBytes(Remote("backups/down.bck"), Pattern(kSize));
  // A folder of its own, because local.path() already holds up.bck; only here can "nothing left"
  // be checked as an empty folder.
  const fs::path downloads = local.path() / "downloads";
  fs::create_directories(downloads);
  Open();
  Result<void> result = upload ? client->Put((local.path() / "up.bck").string(), "up.bck")
                               : client->Get("down.bck", (downloads / "down.bck").string());
  EXPECT_FALSE(result.ok());
  const auto tunnels = proxy->Tunnels(3);
  // Shows that the call failed because of the cut tunnel and not for another reason; where the
  // entry stands among the others is left open.
  EXPECT_TRUE(std::any_of(tunnels.begin(), tunnels.end(), [](const std::string& t) {
    return t.starts_with("DROPPED");
  })) << ::testing::PrintToString(tunnels);
  if (upload) {
    // The server still answers: the part it got is removed, and nothing ever had the name.
    EXPECT_FALSE(fs::exists(Remote("backups/up.bck.nvpart")));
    EXPECT_FALSE(fs::exists(Remote("backups/up.bck")));
  } else {
    // Stronger than looking for down.bck: a partial file under a temporary name would fail this
    // too.
    EXPECT_TRUE(fs::is_empty(downloads));
  }
}

INSTANTIATE_TEST_SUITE_P(Directions, DroppedTunnel, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Upload" : "Download"; });

// An empty proxy means a direct connection.
struct WrongLoginCase {
  const char* name;
  bool tls;
  std::optional<ProxyKind> proxy;
};

void PrintTo(const WrongLoginCase& c, std::ostream* out) { *out << c.name; }

class WrongLogin : public ProxyFixture, public ::testing::WithParamInterface<WrongLoginCase> {};

// The server quotes the password it refuses; the message shows "***" instead.
TEST_P(WrongLogin, RefusalQuotingThePasswordShowsNoPassword) {
  const WrongLoginCase& c = GetParam();
  if (c.proxy) {
    StartBoth(*c.proxy, c.tls, /*echo_password=*/true);
  } else {
    Start(c.tls, /*echo_password=*/true);
    // StartBoth pins the key itself, while Start does not, so the direct case does it here. The
    // skip is checked first, as there may be no server to ask for its key.
    if (!IsSkipped() && c.tls) fields.host = Pinned(server->public_key_sha256());
  }
  if (IsSkipped()) return;
  // Set after the start, so that only the login is wrong: the proxy and the certificate are
  // accepted, and the refusal comes from the FTP server.
  fields.password = "Wrong pass 9";
  auto prepared = PrepareFtpSession(*client, fields);
  ASSERT_FALSE(prepared.ok());
  // The server's own words must come through with only the password replaced; a message that
  // dropped the whole reply would fail here.
  EXPECT_NE(prepared.error().find("Login incorrect with password ***"), std::string::npos)
      << prepared.error();
  for (const std::string secret : {"Wrong pass 9", ProxyTestServer::kPassword})
    EXPECT_EQ(prepared.error().find(secret), std::string::npos) << prepared.error();
  EXPECT_FALSE(client->Connected());
}

INSTANTIATE_TEST_SUITE_P(Cases, WrongLogin,
                         ::testing::Values(WrongLoginCase{"Ftps", true, {}},
                                           WrongLoginCase{"HttpProxy", false, ProxyKind::kHttp},
                                           WrongLoginCase{"Socks5Ftps", true, ProxyKind::kSocks5}),
                         [](const auto& info) { return std::string(info.param.name); });

// host and known_hosts are functions because the key is new for each server. An empty password
// keeps the right one, and login_tried tells whether the host key was accepted, so that the login
// could go out.
struct SftpRefusalCase {
  const char* name;
  // The host field and the known_hosts file, given the fingerprint of the server's key and its
  // known_hosts line.
  std::string (*host)(const std::string& fingerprint);
  std::string (*known_hosts)(const std::string& line);
  std::optional<ProxyKind> proxy;
  std::string password;
  // What the message must hold ("FP" stands for the server's fingerprint without "SHA256:",
  // "HOME" for the home of the user running the client).
  std::vector<std::string> message_holds;
  bool login_tried;
};

void PrintTo(const SftpRefusalCase& c, std::ostream* out) { *out << c.name; }

class SftpRefusal : public ProxyFixture, public ::testing::WithParamInterface<SftpRefusalCase> {};

// A key that is not trusted ends the connection before the login: the server's log shows no
// user and no password, and known_hosts stays as it was.
TEST_P(SftpRefusal, KeyRefusalsSendNoLoginAndNoMessageShowsThePassword) {
  const SftpRefusalCase& c = GetParam();
  if (c.proxy)
    StartBoth(*c.proxy, false, false, 0, /*sftp=*/true);
  else
    StartSftp();
  if (IsSkipped()) return;
  const std::string fingerprint = server->host_key_fingerprint();
  // The prefix has seven characters, which substr(7) below cuts off; another form of fingerprint
  // would make the expected texts wrong.
  ASSERT_TRUE(fingerprint.starts_with("SHA256:")) << fingerprint;
  fields.host = c.host(fingerprint);
  const std::string known_hosts = c.known_hosts(server->known_hosts_line());
  // Replaces the valid line that StartSftp wrote, and must come before the session is prepared,
  // when the client reads the file. The text is kept for the comparison at the end.
  home.WriteFile(".ssh/known_hosts", known_hosts);
  if (!c.password.empty()) fields.password = c.password;

  auto prepared = PrepareFtpSession(*client, fields);
  ASSERT_FALSE(prepared.ok());
  EXPECT_FALSE(client->Connected());
  for (std::string part : c.message_holds) {
    // "SHA256:FP" becomes the full fingerprint, and "sha256=FP" the pin that the user can put into
    // the host field.
    if (const auto at = part.find("FP"); at != std::string::npos)
      part.replace(at, 2, fingerprint.substr(7));
    if (const auto at = part.find("HOME"); at != std::string::npos)
      part.replace(at, 4, home.home().string());
    EXPECT_NE(prepared.error().find(part), std::string::npos) << prepared.error();
  }
  // A row without a password of its own is passed over, since searching for an empty text succeeds
  // at position 0 of any message and would fail the check.
  for (const std::string& secret :
       {std::string(FtpTestServer::kPassword), c.password, std::string(ProxyTestServer::kPassword)})
    if (!secret.empty()) {
      EXPECT_EQ(prepared.error().find(secret), std::string::npos) << prepared.error();
    }
  // Compared in both directions: a refused key must stop the login, and a wrong password must
  // really have been sent to the server.
  EXPECT_EQ(SentTheLogin(server->Commands()), c.login_tried)
      << ::testing::PrintToString(server->Commands());
  EXPECT_EQ(ReadBytes(home.home() / ".ssh/known_hosts"), known_hosts);
}

// These three ignore their argument or hand it back; they exist to fit the function pointers of
// the table. Without a pin in the address, known_hosts decides.
std::string SftpHost(const std::string&) { return "sftp://127.0.0.1"; }
std::string NoKnownHosts(const std::string&) { return ""; }
std::string TheKnownHost(const std::string& line) { return line; }
// The same host and port with another Ed25519 key.
std::string AnotherKey(const std::string& line) {
  return line.substr(0, line.find(' ')) +
         " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIJGG9dV4ZSbp0m38h4u80eiZ61F1rUCY99rtSUyzY/oX\n";
}

// Only the last row has the right key and no failing pin, so only there is the login sent. The
// blank after FP in the first row requires the suggested pin to end right there, with no padding
// after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SftpRefusal,
    ::testing::Values(
        SftpRefusalCase{"UnknownKey",
                        SftpHost,
                        NoKnownHosts,
                        {},
                        "",
                        {"not known (SHA256:FP)", "the FTP host: sftp://127.0.0.1#sha256=FP "},
                        false},
        SftpRefusalCase{"UnknownKeyThroughSocks5",
                        SftpHost,
                        NoKnownHosts,
                        ProxyKind::kSocks5,
                        "",
                        {"not known (SHA256:FP)", "sftp://127.0.0.1#sha256=FP"},
                        false},
        SftpRefusalCase{"ChangedKey",
                        SftpHost,
                        AnotherKey,
                        {},
                        "",
                        {"(SHA256:FP) is not the one HOME/.ssh/known_hosts holds",
                         "sftp://127.0.0.1#sha256=FP"},
                        false},
        SftpRefusalCase{"WrongPinOverTheKnownKey",
                        [](const std::string&) {
                          // The pin has the valid length of 43 characters but belongs to another
                          // key, while known_hosts holds the right one. The refusal shows that a
                          // pin takes precedence over known_hosts.
                          return std::string("sftp://127.0.0.1#sha256=") +
                                 "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU";
                        },
                        TheKnownHost,
                        ProxyKind::kHttp,
                        "",
                        {"matches the pinned SHA-256", "pinned by: sftp://127.0.0.1#sha256=FP"},
                        false},
        SftpRefusalCase{
            "MalformedPin",
            [](const std::string&) { return std::string("sftp://127.0.0.1#sha256=abc"); },
            TheKnownHost,
            {},
            "",
            {"43 Base64 characters"},
            false},
        SftpRefusalCase{"WrongPassword",
                        SftpHost,
                        TheKnownHost,
                        {},
                        "Wrong pass 9",
                        {"The SFTP server refused the login"},
                        true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nv::test
