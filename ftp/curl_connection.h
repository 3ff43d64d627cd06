// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ftp/curl_driver.h"
#include "ftp/ftp_client.h"
#include "ftp/ftp_reply.h"
#include "ftp/sftp_host_keys.h"
#include "ftp/tls_pin.h"
#include "platform/message_pump.h"
#include "platform/result.h"

namespace nv {

// The client's connection over libcurl, by FTP, FTPS or SFTP: the login with the checks of its
// transport, the options of every request, the run of a request and the message of its failure
// (which never holds a password), and the folder the connection is in.
//
// libcurl replaces a connection that was lost by a new one with a new login; Ready then enters
// the folder again before the call goes on, so names keep meaning the same files. Over SFTP every
// request names its file from the home, and every new connection has its host key checked before
// the login.
class CurlConnection {
 public:
  CurlConnection(MessagePump pump, std::chrono::seconds silence_limit);
  ~CurlConnection();
  CurlConnection(const CurlConnection&) = delete;
  CurlConnection& operator=(const CurlConnection&) = delete;

  // Opens a new connection with `login` (through `proxy` when it is used) and logs in, in the
  // folder the server gives. Active mode through a proxy, and over FTPS, is refused first.
  Result<void> Open(const FtpLogin& login, const FtpProxySettings& proxy);
  // True while the connection is open and the server has not closed it.
  bool IsOpen();
  // "QUIT" and closes the connection; nothing when none is open or a request runs.
  void Close();

  // A request runs (a call came from the message pump).
  bool busy() const { return driver_.busy(); }
  bool sftp() const { return login_.address.transport == FtpTransport::kSftp; }
  CurlDriver& driver() { return driver_; }
  CURL* easy() const { return driver_.easy(); }

  // Before each call: fails while a request runs or when no connection was opened. A lost
  // connection is replaced here, by a request that sends nothing on a live one, and the folder
  // is entered again before the call's own commands go out.
  Result<void> Ready();
  // Sets up a request for `name` in the current folder ("" for the folder itself); the caller
  // adds the request's own options on easy().
  Result<void> Setup(const std::string& name) { return Setup(name, sftp_folder_); }
  // The same in `sftp_folder` when the connection is SFTP.
  Result<void> Setup(const std::string& name, const std::string& sftp_folder);
  // Runs the request set up last. A new connection (a greeting) fails it: the call's folder
  // would be lost.
  Result<void> Run() { return RunRequest(/*greeting_expected=*/false); }
  // libcurl's code of the last request, and whether Abort stopped it.
  CURLcode last_code() const { return last_code_; }
  bool aborted() const { return aborted_; }
  // Runs the requests of `requests` (a clean-up) without touching what the call in progress
  // tells: its messages, the last code and whether it was stopped.
  void Quietly(const std::function<void()>& requests);

  // What the running call does, for its messages: "to store a.bck" gives "The server refused to
  // store a.bck: 553 ..." and "Could not store a.bck: ...".
  void Begin(const std::string& what) { Begin(what, what.substr(3)); }
  // The same where the failure reads better from this side ("to send a.bck", "download a.bck").
  void Begin(const std::string& refused, const std::string& failed);
  // A call whose messages say nothing of it.
  void Begin() { step_ = {}; }
  // The server's reply with its code, and what it refused when the call said so.
  std::string Refusal(const FtpReply& reply) const;

  // After "CWD folder" succeeded.
  void EnteredFolder(const std::string& folder);
  // Over SFTP the folder entered, from the home (see EnterSftpFolder).
  const std::string& sftp_folder() const { return sftp_folder_; }
  void SetSftpFolder(std::string folder) { sftp_folder_ = std::move(folder); }
  // The folder the connection is in, as the user wrote its parts.
  std::string FolderShown() const;

 private:
  // The messages of the running call: the start of a refusal and of a failure.
  struct Step {
    std::string refused;
    std::string failed;
  };

  Result<void> OpenConnection(bool ssh_handshake = false);
  Result<void> OpenSshConnection();
  std::string OpenFailure(const std::string& failure);
  std::string SftpOpenFailure(const std::string& failure);
  std::optional<std::string> FtpServerAtSshPort();
  ServerCertificate ProbeServerCertificate();
  Result<void> SetUrl(CURL* easy, const std::string& name, const std::string& sftp_folder);
  Result<void> RunRequest(bool greeting_expected, bool ssh_handshake = false);
  std::string FailureMessage() const;
  std::string Scrub(std::string text) const;

  struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
  };

  // Declared before the driver, so they are still there while its handles close.
  SftpHostKeys host_keys_;
  TlsPin tls_;
  std::unique_ptr<CURLU, UrlDeleter> url_;
  FtpLogin login_;                 // the values the open connection was made with
  FtpProxySettings proxy_in_use_;  // the proxy it was made through
  Step step_;
  bool open_ = false;
  // The folders entered since the login, from the last absolute one on.
  std::vector<std::string> folder_path_;
  std::string sftp_folder_;
  CURLcode last_code_ = CURLE_OK;
  bool aborted_ = false;
  CurlDriver driver_;
};

}  // namespace nv
