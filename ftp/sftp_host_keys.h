// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

#include "ftp/ftp_address.h"
#include "ftp/ftp_client.h"
#include "ftp/known_hosts.h"
#include "platform/result.h"

namespace nv {

// The host key check of SFTP connections: the pinned key, else the keys that the user's
// ~/.ssh/known_hosts holds for the host and port (read, never written). libcurl shows every new
// connection's key here before the login, and a key that is not trusted ends the connection.
//
// A server holds keys of several types and shows the one the client prefers, which libcurl
// takes from its known_hosts file. That file is the check's own, one line naming the type to ask
// for; the types the check can trust are asked for in turn.
class SftpHostKeys {
 public:
  SftpHostKeys() = default;
  ~SftpHostKeys();
  SftpHostKeys(const SftpHostKeys&) = delete;
  SftpHostKeys& operator=(const SftpHostKeys&) = delete;

  // Reads what known_hosts holds for the server at `address` and `port` and lists the key types
  // to ask for; the keys refused on earlier connections are forgotten. Fails when there is no
  // home folder, or the check's own file cannot be made.
  Result<void> Prepare(const FtpAddress& address, int port);
  // The key types to ask for, in turn; the last one, "", asks for none.
  const std::vector<std::string>& KeyTypes() const { return key_types_; }
  // Makes the next new connection ask the server for a key of `type` ("" for none). The file
  // keeps the type for the connections that replace a lost one.
  Result<void> AskFor(const std::string& type);
  // After a connection that asked for a type failed with `code`: whether another type may bring
  // a key that is trusted.
  bool AnotherTypeMayHelp(CURLcode code) const;

  // The options of a request that show its new connections' host keys to this check. The
  // password alone logs in, never a key of the user running the program.
  Result<void> SetOptions(CURL* easy);
  // Forgets what the check found on the last request; before each request.
  void BeginRequest() { found_ = Found::kNotSeen; }
  // Whether a connection of the running request has shown its host key.
  bool KeySeen() const { return found_ != Found::kNotSeen; }

  // Why an SFTP connection ended before the login: the key refused, what it would take to trust
  // it, else `failure` (the request's message, libcurl's `code`) in the words of SFTP. Port 21
  // left as it was for FTP gets a hint.
  std::string ConnectFailure(const std::string& failure, CURLcode code,
                             const FtpProxySettings& proxy) const;

 private:
  enum class Found { kNotSeen, kTrusted, kUnknown, kChanged, kPinMismatch };
  struct RefusedKey {
    Found why;
    std::string sha256;
  };

  std::string Refusal(const std::string& failure, CURLcode code,
                      const FtpProxySettings& proxy) const;
  std::string KeyRefusal() const;
  static int OnHostKey(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch, void* user);

  FtpAddress address_;
  int port_ = 0;
  std::string known_hosts_;  // the user's file
  std::vector<KnownHostKey> known_keys_;
  std::vector<std::string> key_types_;
  std::string key_type_file_;  // the check's own
  Found found_ = Found::kNotSeen;
  // The host keys refused since the connection was asked for, and why.
  std::vector<RefusedKey> refused_keys_;
};

}  // namespace nv
