// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/ftp/ftp_test_server.h"
#include "tests/support/temp_home.h"

namespace nv::test {

// A system user made for one server with useradd (a name of its own, "nvftp" and the test
// program's process id), with a password and a home folder that the caller gives; the user, and
// every process still running as him, are removed when the object goes. Users that an earlier
// test program left behind (its process gone) are removed on the way. Root only.
class ThrowawayUser {
 public:
  ThrowawayUser() = default;
  ~ThrowawayUser();
  ThrowawayUser(const ThrowawayUser&) = delete;
  ThrowawayUser& operator=(const ThrowawayUser&) = delete;

  // Makes the user with `home` (which must exist) as his own home. An empty text on success,
  // else why not.
  std::string Create(const std::filesystem::path& home);
  // Gives `path`, and all below it, to the user.
  void Own(const std::filesystem::path& path) const;

  const std::string& name() const { return name_; }
  const std::string& password() const { return password_; }

 private:
  std::string name_;
  std::string password_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// The servers of the table, each as its distribution ships it.
enum class RealServerKind { kPyftpdlib, kProftpd, kVsftpd, kSshd };
enum class Transport { kFtp, kFtps, kSftp };

const char* RealServerName(RealServerKind kind);

// One real server on 127.0.0.1 on a free port, in the foreground with a throwaway configuration
// in a temporary folder, and one login whose home is a folder of its own (for vsftpd and sshd a
// throwaway system user, so root only). Every server logs the commands or requests it received.
// Stopped, with every session it runs, when the object goes.
class RealServer {
 public:
  RealServer(RealServerKind kind, Transport transport);
  ~RealServer();
  RealServer(const RealServer&) = delete;
  RealServer& operator=(const RealServer&) = delete;

  // Whether the server can run here over `transport`; else the reason, on one line.
  static std::string Unavailable(RealServerKind kind, Transport transport);

  // Starts the server on a new free port. An empty text on success, else why not.
  std::string Start();
  // Ends the server at once with every session: the connections drop.
  void Kill();

  int port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // The folder that the login sees as "/" (for sshd: the home the login starts in).
  const std::filesystem::path& home() const { return home_; }
  // Gives a file or folder made below home() to the login, so the server may replace it.
  void Own(const std::filesystem::path& path) const;

  // The host field for the program: "127.0.0.1", or "ftps://127.0.0.1#sha256=HEX" pinning the
  // certificate's key; over SFTP "sftp://127.0.0.1#sha256=BASE64" pinning the host key of type
  // `key_type` ("ed25519", "ecdsa", "rsa"), or "sftp://127.0.0.1" when `key_type` is empty.
  std::string HostText(const std::string& key_type = "") const;
  // Over SFTP: the known_hosts line for the host key of that type ("[127.0.0.1]:port type key").
  std::string KnownHostsLine(const std::string& key_type) const;
  // The server's own log of what it received, for a failure's report.
  std::string Log() const;
  // sshd: lets the login in also with the key of this public key line.
  void AuthorizeKey(const std::string& public_key_line) const;

 private:
  std::string StartPyftpdlib();
  std::string StartVsftpd();
  std::string StartSshd();
  std::string MakeCertificate();

  RealServerKind kind_;
  Transport transport_;
  TempDir dir_;
  std::filesystem::path home_;
  std::filesystem::path work_;
  std::string user_;
  std::string password_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string public_key_sha256_;
  // Over SFTP, by key type: the fingerprint's Base64 and the public key as known_hosts has it.
  std::map<std::string, std::string> fingerprints_;
  std::map<std::string, std::string> public_keys_;
  std::unique_ptr<ThrowawayUser> system_user_;
  std::unique_ptr<FtpTestServer> proftpd_;
};

enum class RealProxyKind { kTinyproxy, kSshSocks };

// A real proxy on 127.0.0.1 on a free port: tinyproxy (HTTP CONNECT with Basic authentication,
// every port allowed), or OpenSSH's client as a SOCKS5 proxy ("ssh -D", no authentication),
// logged in with a new key into an sshd of its own. Stopped when the object goes.
class RealProxy {
 public:
  explicit RealProxy(RealProxyKind kind);
  ~RealProxy();
  RealProxy(const RealProxy&) = delete;
  RealProxy& operator=(const RealProxy&) = delete;

  static std::string Unavailable(RealProxyKind kind);
  std::string Start();

  int port() const { return port_; }
  // The proxy fields for the program. ssh -D asks for no password; the user is sent anyway, as
  // the page needs one.
  std::string HostText() const;
  static constexpr char kUser[] = "relay";
  static constexpr char kPassword[] = "ProxyPass7";
  std::string Log() const;

 private:
  RealProxyKind kind_;
  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::unique_ptr<RealServer> sshd_;
};

}  // namespace nv::test
