// SPDX-License-Identifier: GPL-3.0-or-later
#include "ftp/curl_connection.h"

#include <utility>

#include "ftp/sftp_paths.h"

namespace nv {

namespace {

constexpr char kLostConnection[] = "The connection to the FTP server was lost.";
constexpr char kNotConnected[] = "Not connected.";
constexpr char kBusy[] = "The FTP client is busy.";
constexpr char kActiveThroughProxy[] =
    "Active mode cannot go through a proxy: check \"Passive mode\" or uncheck \"Use Proxy\".";
constexpr char kActiveFtps[] =
    "An ftps:// server cannot be used in active mode: check \"Passive mode\".";
// Waiting for the reply to QUIT is not worth more than this.
constexpr long kQuitReplyLimitSeconds = 1;
// Archives hold private data: a new one on an SFTP server is for its owner alone.
constexpr long kNewSftpFilePermissions = 0600;

}  // namespace

CurlConnection::CurlConnection(MessagePump pump, std::chrono::seconds silence_limit)
    : driver_(std::move(pump), silence_limit) {}

CurlConnection::~CurlConnection() { Close(); }

Result<void> CurlConnection::Open(const FtpLogin& login, const FtpProxySettings& proxy) {
  if (driver_.busy()) return MakeError(kBusy);
  open_ = false;
  folder_path_.clear();
  sftp_folder_.clear();
  login_ = login;
  proxy_in_use_ = proxy;
  driver_.SetClearText(login_.address.transport == FtpTransport::kFtp);
  driver_.SetSsh(sftp());
  const bool ftps = login_.address.transport == FtpTransport::kFtps;
  // SSH has no data connections, so it goes through a proxy in either mode.
  if (proxy_in_use_.use && !login_.passive && !sftp()) return MakeError(kActiveThroughProxy);
  // libcurl cannot protect a data connection that the server opens: it would fail after the
  // login, leaving an empty file behind.
  if (ftps && !login_.passive) return MakeError(kActiveFtps);
  tls_.Begin(login_.address);
  // The connection's own failures are explained below; a refused login names the user.
  step_ = {"The server refused the login of " + login_.username, ""};
  auto run = sftp() ? OpenSshConnection() : OpenConnection();
  // A pin may be the certificate's own fingerprint: the connection is then made again pinned
  // to the public key of the certificate that has it.
  if (!run && ftps && tls_.PinShownKey(driver_.easy(), last_code_)) run = OpenConnection();
  if (!run) return MakeError(OpenFailure(run.error()));
  open_ = true;
  return {};
}

bool CurlConnection::IsOpen() { return open_ && driver_.ConnectionQuiet(); }

void CurlConnection::Close() {
  if (driver_.busy() || !open_) return;
  const bool open = IsOpen();
  open_ = false;
  folder_path_.clear();
  sftp_folder_.clear();
  if (!open || !Setup("")) return;
  // Closing the connection after the request makes libcurl send QUIT and wait for its reply.
  curl_easy_setopt(easy(), CURLOPT_NOBODY, 1L);
  curl_easy_setopt(easy(), CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy(), CURLOPT_SERVER_RESPONSE_TIMEOUT, kQuitReplyLimitSeconds);
  (void)Run();
}

// A new connection and the login, in the folder the server gives.
Result<void> CurlConnection::OpenConnection(bool ssh_handshake) {
  if (auto setup = Setup(""); !setup) return setup;
  curl_easy_setopt(easy(), CURLOPT_NOBODY, 1L);
  // A connection of an earlier session must not stand in for the login.
  curl_easy_setopt(easy(), CURLOPT_FRESH_CONNECT, 1L);
  return RunRequest(/*greeting_expected=*/true, ssh_handshake);
}

// The key types the host key check can trust are asked for in turn (those known_hosts holds for
// the server, or every type for a pin) until the server shows a trusted key, or has shown all it
// has.
Result<void> CurlConnection::OpenSshConnection() {
  if (auto prepared = host_keys_.Prepare(login_.address, login_.port); !prepared) return prepared;
  Result<void> run;
  for (const std::string& type : host_keys_.KeyTypes()) {
    if (auto asked = host_keys_.AskFor(type); !asked) return asked;
    run = OpenConnection(/*ssh_handshake=*/true);
    if (run || !host_keys_.AnotherTypeMayHelp(last_code_)) break;
  }
  return run;
}

// Why the connection and login did not happen; `failure` is the request's message.
std::string CurlConnection::OpenFailure(const std::string& failure) {
  if (sftp()) return SftpOpenFailure(failure);
  // Not a word from the FTP server: the proxy refused or could not reach it.
  if (proxy_in_use_.use && driver_.replies().empty())
    return "The FTP server could not be reached through the proxy " + proxy_in_use_.host + " (" +
           failure + ").";
  if (login_.address.transport == FtpTransport::kFtps)
    if (auto refusal =
            tls_.Refusal(easy(), last_code_, failure, [this] { return ProbeServerCertificate(); }))
      return *refusal;
  return failure;
}

// A failure of ours is told as it is; else the host key check says why.
std::string CurlConnection::SftpOpenFailure(const std::string& failure) {
  if (!driver_.local_error().empty()) return failure;
  return host_keys_.ConnectFailure(failure, last_code_, proxy_in_use_);
}

// libssh2 waits for an SSH answer from an FTP server until the silence limit: a handshake that is
// slow to show a host key has a look at what the server says first.
std::optional<std::string> CurlConnection::FtpServerAtSshPort() {
  if (host_keys_.KeySeen()) return std::nullopt;
  const std::string greeting = driver_.FtpGreeting(login_.address.host, login_.port, proxy_in_use_);
  if (greeting.empty()) return std::nullopt;
  return "The server at " + login_.address.host + " port " + std::to_string(login_.port) +
         " answers as an FTP server (\"" + greeting +
         "\"), not as an SFTP server: write the FTP host without \"sftp://\", or give the port of "
         "its SFTP service (usually port 22).";
}

// Connects once more without trusting anybody: the certificate of a server that is not trusted,
// or nothing.
ServerCertificate CurlConnection::ProbeServerCertificate() {
  if (!Setup("")) return {};
  curl_easy_setopt(easy(), CURLOPT_NOBODY, 1L);
  if (!SetProbeOptions(easy())) return {};
  (void)RunRequest(/*greeting_expected=*/true);
  return last_code_ == CURLE_SSL_PINNEDPUBKEYNOTMATCH ? ShownCertificate(easy())
                                                      : ServerCertificate();
}

Result<void> CurlConnection::Ready() {
  if (driver_.busy()) return MakeError(kBusy);
  if (!open_) return MakeError(kNotConnected);
  // Every SFTP request names its file from the home, so a new connection needs nothing more.
  if (sftp()) return {};
  if (auto setup = Setup(""); !setup) return setup;
  curl_easy_setopt(easy(), CURLOPT_NOBODY, 1L);
  if (auto run = RunRequest(/*greeting_expected=*/true); !run) return run;
  long connects = 0;
  curl_easy_getinfo(easy(), CURLINFO_NUM_CONNECTS, &connects);
  if (connects == 0 || folder_path_.empty()) return {};
  if (auto setup = Setup(""); !setup) return setup;
  // Without the "*" a refusal ends the request, so nothing runs in the wrong folder.
  CurlList quote;
  for (const std::string& folder : folder_path_)
    quote.reset(curl_slist_append(quote.release(), ("CWD " + folder).c_str()));
  curl_easy_setopt(easy(), CURLOPT_QUOTE, quote.get());
  curl_easy_setopt(easy(), CURLOPT_NOBODY, 1L);
  return Run();
}

Result<void> CurlConnection::Setup(const std::string& name, const std::string& sftp_folder) {
  if (auto reset = driver_.Reset(); !reset) return reset;
  CURL* easy = driver_.easy();
  if (auto url = SetUrl(easy, name, sftp_folder); !url) return url;
  curl_easy_setopt(easy, CURLOPT_USERNAME, login_.username.c_str());
  curl_easy_setopt(easy, CURLOPT_PASSWORD, login_.password.c_str());
  if (sftp()) {
    if (auto ssh = host_keys_.SetOptions(easy); !ssh) return ssh;
    curl_easy_setopt(easy, CURLOPT_NEW_FILE_PERMS, kNewSftpFilePermissions);
  } else {
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    // Fixed when a connection is made, so they are off on every request alike.
    curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 0L);
    curl_easy_setopt(easy, CURLOPT_FTP_USE_EPRT, 0L);
    if (!login_.passive) curl_easy_setopt(easy, CURLOPT_FTPPORT, "-");
  }
  if (login_.address.transport == FtpTransport::kFtps)
    if (auto tls = tls_.SetOptions(easy); !tls) return tls;
  return SetProxyOptions(easy, proxy_in_use_);
}

// The URL of `name` in the current folder, or in `sftp_folder` over SFTP.
Result<void> CurlConnection::SetUrl(CURL* easy, const std::string& name,
                                    const std::string& sftp_folder) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  const std::string& plain_host = login_.address.host;
  const std::string host = plain_host.find(':') != std::string::npos && !plain_host.starts_with('[')
                               ? "[" + plain_host + "]"
                               : plain_host;
  std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(easy, name.data(), static_cast<int>(name.size())), &curl_free);
  if (!url || !escaped) return MakeError("Out of memory.");
  const char* scheme = sftp() ? "sftp" : "ftp";
  if (curl_url_set(url.get(), CURLUPART_SCHEME, scheme, 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK)
    return MakeError("Invalid host name: " + plain_host);
  if (curl_url_set(url.get(), CURLUPART_PORT, std::to_string(login_.port).c_str(), 0) != CURLUE_OK)
    return MakeError("Invalid port: " + std::to_string(login_.port));
  const std::string path =
      sftp() ? SftpUrlPath(sftp_folder, name) : "/" + std::string(escaped.get());
  if (curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK)
    return MakeError("Invalid name: " + name);
  url_ = std::move(url);
  curl_easy_setopt(easy, CURLOPT_CURLU, url_.get());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, scheme);
  return {};
}

// A greeting means that a new connection was made; only requests that expect one may go on
// after it.
Result<void> CurlConnection::RunRequest(bool greeting_expected, bool ssh_handshake) {
  host_keys_.BeginRequest();
  SlowStartCheck look;
  if (ssh_handshake) look = [this] { return FtpServerAtSshPort(); };
  last_code_ = driver_.Run(greeting_expected, look);
  aborted_ = driver_.aborted();
  if (last_code_ == CURLE_OK) return {};
  // A new connection within a call shows its host key too, and is refused the same way.
  if (sftp() && last_code_ == CURLE_PEER_FAILED_VERIFICATION)
    return MakeError(SftpOpenFailure(FailureMessage()));
  return MakeError(FailureMessage());
}

void CurlConnection::Quietly(const std::function<void()>& requests) {
  const Step step = step_;
  const CURLcode code = last_code_;
  const bool aborted = aborted_;
  step_ = {};
  requests();
  step_ = step;
  last_code_ = code;
  aborted_ = aborted;
}

std::string CurlConnection::FailureMessage() const {
  std::string message;
  if (driver_.greeting_refused())
    message = kLostConnection;
  else if (!driver_.local_error().empty())
    message = driver_.local_error();
  else if (!driver_.replies().empty() && driver_.replies().back().code >= 400)
    return Refusal(driver_.replies().back());
  else if (driver_.parting_reply())
    return Refusal(*driver_.parting_reply());
  else if (!driver_.curl_error().empty())
    message = driver_.curl_error();
  else
    message = curl_easy_strerror(last_code_);
  if (!step_.failed.empty()) message = step_.failed + ": " + message;
  return Scrub(std::move(message));
}

void CurlConnection::Begin(const std::string& refused, const std::string& failed) {
  step_ = {"The server refused " + refused, "Could not " + failed};
}

std::string CurlConnection::Refusal(const FtpReply& reply) const {
  const std::string words = ReplyWords(reply);
  return Scrub(step_.refused.empty() ? words : step_.refused + ": " + words);
}

std::string CurlConnection::Scrub(std::string text) const {
  return WithoutSecrets(std::move(text), {login_.password, proxy_in_use_.password});
}

void CurlConnection::EnteredFolder(const std::string& folder) {
  if (folder.starts_with('/')) folder_path_.clear();
  folder_path_.push_back(folder);
}

std::string CurlConnection::FolderShown() const {
  if (sftp()) return "/" + sftp_folder_;
  if (folder_path_.empty()) return "of the login";
  std::string shown;
  for (const std::string& folder : folder_path_)
    shown += shown.empty() || folder.starts_with('/') ? folder : "/" + folder;
  return shown;
}

}  // namespace nv
