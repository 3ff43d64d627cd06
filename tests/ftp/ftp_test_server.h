// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_home.h"

namespace nv::test {

// Debian's interpreter has the server library; another python3 may come first on PATH.
inline constexpr char kSystemPython[] = "/usr/bin/python3";

enum class FtpServerKind { kPyftpdlib, kProftpd };

struct FtpServerOptions {
  bool no_size = false;               // the server does not know "SIZE" (pyftpdlib only)
  bool no_rename = false;             // the user may not rename files (pyftpdlib only)
  int throttle_bytes_per_second = 0;  // transfers at about this speed
  // A hostile server (pyftpdlib only): the name list answers these names whatever was asked,
  // and SIZE answers "213 " and this text for any name.
  std::vector<std::string> listing{};
  std::string size_reply{};
  // Explicit TLS only, with a self-signed certificate made at start.
  bool tls = false;
  // Every login is refused with a reply that quotes the password (pyftpdlib only).
  bool echo_password = false;
  // SFTP instead of FTP, with a new host key made at start (proftpd only).
  bool sftp = false;
};

// A real FTP server on 127.0.0.1 on a free port, started in the foreground in its own process
// group, with one throwaway user whose home is a temporary folder, and a log of every command it
// received. Stopped when the object goes.
class FtpTestServer {
 public:
  static constexpr char kUser[] = "backup";
  static constexpr char kPassword[] = "Secret 42";

  FtpTestServer(FtpServerKind kind, FtpServerOptions options = {});
  ~FtpTestServer();
  FtpTestServer(const FtpTestServer&) = delete;
  FtpTestServer& operator=(const FtpTestServer&) = delete;

  // Starts the server on a new free port. An empty text on success, else why it failed.
  std::string Start();
  // Ends the server at once, and every connection with it.
  void Kill();
  // Kill, then the same server again on the same port, home and log.
  std::string Restart();
  // The server stops answering, and goes on again.
  void Pause();
  void Resume();

  int port() const { return port_; }
  const std::filesystem::path& home() const { return home_; }
  // The commands received so far; waits up to a few seconds until there are `at_least`.
  std::vector<std::string> Commands(std::size_t at_least = 0) const;
  void ClearCommands() const;
  // With TLS: the SHA-256 of the certificate's public key in hexadecimal digits, as openssl
  // computes it.
  const std::string& public_key_sha256() const { return public_key_sha256_; }
  // With TLS: the certificate's SHA-256 fingerprint as openssl x509 -fingerprint shows it
  // (upper-case pairs joined by colons).
  const std::string& certificate_fingerprint() const { return certificate_fingerprint_; }
  // With SFTP: the host key's fingerprint ("SHA256:" and unpadded Base64) and its line for
  // known_hosts ("[127.0.0.1]:port type key"), as OpenSSH writes them.
  const std::string& host_key_fingerprint() const { return host_key_fingerprint_; }
  const std::string& known_hosts_line() const { return known_hosts_line_; }

  // Whether a server of this kind can run here; else the reason.
  static std::string Unavailable(FtpServerKind kind);

 private:
  std::string Launch();

  FtpServerKind kind_;
  FtpServerOptions options_;
  TempDir dir_;
  std::filesystem::path home_;
  std::filesystem::path work_;
  std::filesystem::path log_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string public_key_sha256_;
  std::string certificate_fingerprint_;
  std::string host_key_fingerprint_;
  std::string known_hosts_line_;
};

// pyftpdlib as it ships refuses a pattern in a name list: the folder's whole list follows.
inline std::vector<std::string> ListedWithoutPattern(std::vector<std::string> commands) {
  const auto at = std::find(commands.begin(), commands.end(), "NLST *.bck");
  if (at != commands.end()) commands.insert(at + 1, {"PASV", "NLST"});
  return commands;
}

// An upload as the server sees it: to a temporary name, renamed when whole.
inline std::vector<std::string> Stored(const std::string& name) {
  return {"STOR " + name + ".nvpart", "RNFR " + name + ".nvpart", "RNTO " + name};
}

// The output of a shell command line made of the test's own fixed texts, without its last line
// break; "" when it failed.
std::string CommandOutput(const std::string& command);

// A port on 127.0.0.1 where nothing listens (for a while).
int UnusedPort();

// The path of a helper script of these tests.
std::string TestScript(const std::string& name);

// Starts the program `args[0]` with `args` in a process group of its own, with `environment`
// added and its output appended to `output_file`, and waits until it accepts connections on
// `port`. Sets `pid`; an empty text on success, else why it failed.
std::string StartListening(const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& environment,
                           const std::filesystem::path& output_file, int port, pid_t& pid);
// Kills the process group of `pid` and waits for it; sets `pid` to -1.
void KillGroup(pid_t& pid);

}  // namespace nv::test
