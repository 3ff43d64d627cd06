// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows build's libcurl client against real servers: pyftpdlib over FTP and OpenSSH's sshd
// over SFTP, started on the host by servers_for_wine.py (Wine's programs share its loopback).
// The script's file, named by NV_WINE_SERVERS, says where they listen and how to log in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ftp/curl_ftp_client.h"
#include "ftp/ftp_session.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_home.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes that show where a wrong offset or a lost chunk would be.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// A host path as a program under Wine opens it: Wine's drive Z: is the host's root.
fs::path HostPath(const std::string& path) {
  if (!path.starts_with('/')) return path;
  std::string windows = "Z:" + path;
  for (char& c : windows)
    if (c == '/') c = '\\';
  return windows;
}

// An archive name of its own for each test, so no test meets another's file.
std::string UniqueName() {
  static std::mt19937_64 generator{std::random_device{}()};
  return "Skype_w" + std::to_string(generator() % 1000000000) + ".bck";
}

// The same host and port with another ECDSA key: the key the server shows is then a changed one.
constexpr char kAnotherEcdsaKey[] =
    "ecdsa-sha2-nistp256 "
    "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBH2ZBDZ7enffU6zs8Vpa66DqrFapBWZrSHpGXovtka"
    "uc"
    "Ct/CxW8lL0dB6n0qqbuKoFsaZ+HcTZg4sYGvR4brWFk=";

class WineServers : public ::testing::Test {
 protected:
  // Reads the script's file; skips when there is none (the program was not run by CTest with
  // the fixture WineServers) or when the server of `prefix` ("ftp", "sftp") could not run.
  void Load(const std::string& prefix) {
    const char* named = std::getenv("NV_WINE_SERVERS");
    if (named == nullptr || *named == '\0')
      GTEST_SKIP() << "NV_WINE_SERVERS names no file of servers: CTest's fixture starts them";
    std::ifstream file(HostPath(named));
    if (!file) GTEST_SKIP() << "there is no file of servers (" << named << ")";
    for (std::string line; std::getline(file, line);) {
      const std::size_t equals = line.find('=');
      if (equals != std::string::npos) values_[line.substr(0, equals)] = line.substr(equals + 1);
    }
    if (const std::string why = Value(prefix + ".unavailable"); !why.empty())
      GTEST_SKIP() << prefix << " server: " << why;
    prefix_ = prefix;
    fields.host = "127.0.0.1";
    fields.port = Value(prefix + ".port");
    fields.user = Value(prefix + ".user");
    fields.password = Value(prefix + ".password");
    fields.passive = true;
    fields.folder = "/backups";
    client = std::make_unique<CurlFtpClient>([] {}, std::chrono::seconds(20));
  }

  std::string Value(const std::string& name) const {
    const auto found = values_.find(name);
    return found == values_.end() ? std::string() : found->second;
  }
  // A file of the login's backup folder, where the server keeps it.
  fs::path Remote(const std::string& name) const {
    return HostPath(Value(prefix_ + ".folder")) / "backups" / name;
  }
  // What the server logged since the test began.
  std::string NewLog() const {
    const std::string log = ReadBytes(HostPath(Value(prefix_ + ".log")));
    return log.size() > log_at_ ? log.substr(log_at_) : std::string();
  }
  void MarkLog() { log_at_ = ReadBytes(HostPath(Value(prefix_ + ".log"))).size(); }

  // Puts a file up, lists it, downloads it and removes it, checking every byte on both sides.
  void UploadListDownload() {
    const std::string name = UniqueName();
    const std::string bytes = Pattern(150000);
    const fs::path up = local.path() / "up.bck";
    std::ofstream(up, std::ios::binary) << bytes;

    auto prepared = PrepareFtpSession(*client, fields);
    ASSERT_TRUE(prepared.ok()) << prepared.error();
    ASSERT_TRUE(*prepared);
    auto entered = EnterFtpFolder(*client, fields);
    ASSERT_TRUE(entered.ok()) << entered.error();
    auto put = client->Put(up.string(), name);
    ASSERT_TRUE(put.ok()) << put.error();
    EXPECT_EQ(ReadBytes(Remote(name)), bytes);
    auto names = client->List("*.bck");
    ASSERT_TRUE(names.ok()) << names.error();
    EXPECT_EQ(*names, std::vector<std::string>{name});
    EXPECT_EQ(client->Size(name), static_cast<std::int32_t>(bytes.size()));
    const fs::path down = local.path() / "down.bck";
    auto got = client->Get(name, down.string());
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(ReadBytes(down), bytes);
    auto deleted = client->Delete(name);
    ASSERT_TRUE(deleted.ok()) << deleted.error();
    EXPECT_FALSE(fs::exists(Remote(name)));
    FakeClock clock;
    CloseFtpSession(*client, clock);
    EXPECT_FALSE(client->Connected());
  }

  // A login that must be refused: the message, which never holds the password.
  std::string Refusal() {
    auto prepared = PrepareFtpSession(*client, fields);
    EXPECT_FALSE(prepared.ok());
    EXPECT_FALSE(client->Connected());
    if (prepared.ok()) return {};
    EXPECT_EQ(prepared.error().find(fields.password), std::string::npos) << prepared.error();
    EXPECT_EQ(prepared.error().find(Value(prefix_ + ".password")), std::string::npos)
        << prepared.error();
    return prepared.error();
  }

  // A home of the test's own: the profile whose .ssh\known_hosts the client reads.
  TempHome home;
  TempDir local;
  FtpFields fields;
  std::unique_ptr<CurlFtpClient> client;

 private:
  std::map<std::string, std::string> values_;
  std::string prefix_;
  std::size_t log_at_ = 0;
};

class WineFtp : public WineServers {
 protected:
  void SetUp() override { Load("ftp"); }
};

TEST_F(WineFtp, UploadListDownloadByteForByte) {
  UploadListDownload();
  if (HasFailure()) std::cout << "--- pyftpdlib logged:\n" << NewLog();
}

TEST_F(WineFtp, WrongPasswordIsRefusedWithoutThePassword) {
  fields.password = "Wrong pass 9";
  const std::string message = Refusal();
  EXPECT_NE(message.find("530"), std::string::npos) << message;
}

// libssh2 on mbed TLS knows ECDSA host keys (no Ed25519): the server's ECDSA key is the one
// trusted here.
class WineSftp : public WineServers {
 protected:
  void SetUp() override {
    Load("sftp");
    if (IsSkipped()) return;
    MarkLog();
    fingerprint = Value("sftp.sha256.ecdsa");
    ASSERT_FALSE(fingerprint.empty());
    known_hosts = home.home() / ".ssh" / "known_hosts";
  }
  void TearDown() override {
    if (HasFailure()) std::cout << "--- sshd logged:\n" << NewLog();
  }
  std::string Pin(const std::string& sha256) const { return "sftp://127.0.0.1#sha256=" + sha256; }
  void KnowHosts(const std::string& text) { home.WriteFile(".ssh/known_hosts", text); }
  // Whether sshd saw a password, right or wrong.
  bool LoginSent() const {
    const std::string log = NewLog();
    return log.find(" password for ") != std::string::npos;
  }

  std::string fingerprint;
  fs::path known_hosts;
};

TEST_F(WineSftp, PinnedKeyUploadListDownloadByteForByte) {
  fields.host = Pin(fingerprint);
  UploadListDownload();
  EXPECT_NE(NewLog().find("Accepted password for " + fields.user), std::string::npos);
}

// The key as the profile's known_hosts holds it, where OpenSSH for Windows keeps it; the file is
// read, never written.
TEST_F(WineSftp, KeyInTheProfilesKnownHostsUploadListDownloadByteForByte) {
  fields.host = "sftp://127.0.0.1";
  const std::string text =
      "# the server of the test\r\n" + Value("sftp.known_hosts.ecdsa") + "\r\n";
  KnowHosts(text);
  UploadListDownload();
  EXPECT_EQ(ReadBytes(known_hosts), text);
}

TEST_F(WineSftp, WrongPasswordIsRefusedWithoutThePassword) {
  fields.host = Pin(fingerprint);
  fields.password = "Wrong pass 9";
  const std::string message = Refusal();
  EXPECT_NE(message.find("The SFTP server refused the login"), std::string::npos) << message;
  EXPECT_TRUE(LoginSent());
}

TEST_F(WineSftp, UnknownKeyIsRefusedBeforeTheLogin) {
  fields.host = "sftp://127.0.0.1";
  const std::string message = Refusal();
  EXPECT_NE(message.find("not known (SHA256:" + fingerprint + ")"), std::string::npos) << message;
  EXPECT_NE(message.find("the FTP host: " + Pin(fingerprint)), std::string::npos) << message;
  EXPECT_NE(message.find(known_hosts.string()), std::string::npos) << message;
  EXPECT_FALSE(LoginSent());
}

// What OpenSSH's client writes at a first login: the server's Ed25519 key, which this build cannot
// check. The key the server shows instead is not known, and nothing is sent.
TEST_F(WineSftp, KnownEd25519KeyAloneLeavesTheShownKeyUnknown) {
  fields.host = "sftp://127.0.0.1";
  KnowHosts(Value("sftp.known_hosts.ed25519") + "\n");
  const std::string message = Refusal();
  EXPECT_NE(message.find("not known (SHA256:" + fingerprint + ")"), std::string::npos) << message;
  EXPECT_FALSE(LoginSent());
}

TEST_F(WineSftp, ChangedKeyIsRefusedBeforeTheLogin) {
  fields.host = "sftp://127.0.0.1";
  const std::string port = Value("sftp.port");
  const std::string text = "[127.0.0.1]:" + port + " " + kAnotherEcdsaKey + "\n";
  KnowHosts(text);
  const std::string message = Refusal();
  EXPECT_NE(message.find("(SHA256:" + fingerprint + ") is not the one " + known_hosts.string() +
                         " holds"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find(Pin(fingerprint)), std::string::npos) << message;
  EXPECT_FALSE(LoginSent());
  EXPECT_EQ(ReadBytes(known_hosts), text);
}

TEST_F(WineSftp, WrongPinIsRefusedBeforeTheLogin) {
  fields.host = Pin("47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
  KnowHosts(Value("sftp.known_hosts.ecdsa") + "\n");
  const std::string message = Refusal();
  EXPECT_NE(message.find("matches the pinned SHA-256"), std::string::npos) << message;
  EXPECT_NE(message.find("pinned by: " + Pin(fingerprint)), std::string::npos) << message;
  EXPECT_FALSE(LoginSent());
}

}  // namespace
}  // namespace nv::test
