// SPDX-License-Identifier: GPL-3.0-or-later
#include "ftp/curl_driver.h"

#include <utility>

#include "platform/sockets.h"

namespace nv {

namespace {

using SteadyClock = std::chrono::steady_clock;

// curl_multi_poll returns at the latest after this, so the pump's interval is kept even while
// the server says nothing.
constexpr int kPollMs = 50;
constexpr auto kPumpInterval = std::chrono::milliseconds(100);
// When a request's slow start is looked at, and how long the look at a greeting waits.
constexpr auto kSlowStartAfter = std::chrono::seconds(2);
constexpr auto kGreetingWait = std::chrono::milliseconds(2000);
// The reply of a server whose upload failed is read from its control connection when it has come
// within this time.
constexpr int kPartingReplyWaitMs = 300;
constexpr std::size_t kPartingReplyMaxBytes = 4096;
// libcurl drops connections idle for longer than two minutes by default; ours is kept until the
// server or the job closes it.
constexpr long kConnectionMaxAgeSeconds = 10L * 365 * 24 * 3600;
// libcurl's largest buffers. Over SFTP they set how much libssh2 keeps in flight, and so the
// speed of a link with any round trip (16 KiB by default: 0.3 MiB/s at 50 ms); curl itself
// downloads with 100 KiB.
constexpr long kReceiveBufferBytes = 512L * 1024;
constexpr long kSendBufferBytes = 2L * 1024 * 1024;
constexpr std::string_view kSocks5Prefix = "socks5://";
constexpr std::string_view kHttpPrefix = "http://";

}  // namespace

Result<void> SetProxyOptions(CURL* easy, const FtpProxySettings& proxy) {
  if (!proxy.use) {
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    return {};
  }
  std::string_view host = proxy.host;
  const bool socks = host.starts_with(kSocks5Prefix);
  if (socks) host.remove_prefix(kSocks5Prefix.size());
  if (host.starts_with(kHttpPrefix)) host.remove_prefix(kHttpPrefix.size());
  if (host.empty() || host.find_first_of("/@ ") != std::string_view::npos)
    return MakeError("Invalid proxy host name: " + proxy.host);
  const std::string proxy_host = host.find(':') != std::string_view::npos && !host.starts_with('[')
                                     ? "[" + std::string(host) + "]"
                                     : std::string(host);
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy_host.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy.username.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
  if (socks) {
    curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5));
    curl_easy_setopt(easy, CURLOPT_SOCKS5_AUTH, static_cast<long>(CURLAUTH_BASIC));
  } else {
    curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    // FTP through an HTTP proxy only as tunnels: otherwise libcurl would ask the proxy to
    // fetch the files over HTTP.
    curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  }
  return {};
}

CurlDriver::CurlDriver(MessagePump pump, std::chrono::seconds silence_limit)
    : pump_(std::move(pump)), silence_limit_(silence_limit) {
  static const bool kInitialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)kInitialised;
  easy_.reset(curl_easy_init());
  multi_.reset(curl_multi_init());
}

CurlDriver::~CurlDriver() {
  Detach();
  // The handles close their connections while every member is still there.
  multi_.reset();
  easy_.reset();
}

Result<void> CurlDriver::Reset() {
  Detach();
  CURL* easy = easy_.get();
  if (!easy || !multi_) return MakeError("The FTP client could not be created.");
  curl_easy_reset(easy);
  const long silence = static_cast<long>(silence_limit_.count());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, silence * 1000);
  curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, silence);
  curl_easy_setopt(easy, CURLOPT_ACCEPTTIMEOUT_MS, silence * 1000);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, silence);
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kConnectionMaxAgeSeconds);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kSendBufferBytes);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlDriver::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlDriver::OnWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CurlDriver::OnRead);
  curl_easy_setopt(easy, CURLOPT_READDATA, this);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlDriver::OnCloseSocket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
  sink_ = nullptr;
  source_ = nullptr;
  transfer_ = CurlTransfer::kNone;
  return {};
}

void CurlDriver::SetSink(std::function<std::size_t(const char*, std::size_t)> sink) {
  sink_ = std::move(sink);
}

void CurlDriver::SetSource(std::function<std::size_t(char*, std::size_t)> source) {
  source_ = std::move(source);
}

void CurlDriver::BeginWork(std::int32_t work_count_max) const {
  if (events_.work_begin) events_.work_begin(work_count_max);
}

CURLcode CurlDriver::Run(bool greeting_expected, const SlowStartCheck& slow_start) {
  busy_ = true;
  greeting_expected_ = greeting_expected;
  greeting_refused_ = false;
  aborted_ = false;
  abort_pending_ = false;
  replies_.Clear();
  local_error_.clear();
  error_buffer_[0] = '\0';
  parting_reply_.reset();
  const CURLcode code = Perform(slow_start);
  connection_socket_ = CURL_SOCKET_BAD;
  if (attached_) curl_easy_getinfo(easy_.get(), CURLINFO_ACTIVESOCKET, &connection_socket_);
  // The connection of a request that went well: over FTP the control connection, which the
  // next request takes again.
  if (code == CURLE_OK) {
    control_socket_ = CURL_SOCKET_BAD;
    curl_easy_getinfo(easy_.get(), CURLINFO_ACTIVESOCKET, &control_socket_);
  }
  if (code != CURLE_OK && transfer_ == CurlTransfer::kUpload && clear_text_) {
    // The connection goes now, while its last reply can be read (OnCloseSocket).
    hanging_up_ = true;
    Detach();
    hanging_up_ = false;
  }
  transfer_ = CurlTransfer::kNone;
  abort_pending_ = false;
  busy_ = false;
  return code;
}

CURLcode CurlDriver::Perform(const SlowStartCheck& slow_start) {
  if (curl_multi_add_handle(multi_.get(), easy_.get()) != CURLM_OK) return CURLE_FAILED_INIT;
  attached_ = true;
  const auto started = SteadyClock::now();
  bool looked = false;
  auto last_pump = SteadyClock::now();
  curl_off_t reported = -1;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) return CURLE_FAILED_INIT;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_.get()) {
        ReportWork(reported);
        return message->data.result;
      }
    }
    ReportWork(reported);
    if (!abort_pending_) {
      curl_multi_poll(multi_.get(), nullptr, 0, kPollMs, nullptr);
      if (SteadyClock::now() - last_pump >= kPumpInterval) {
        if (pump_) pump_();
        last_pump = SteadyClock::now();
      }
    }
    if (abort_pending_) {
      StopTransfer();
      aborted_ = true;
      return CURLE_ABORTED_BY_CALLBACK;
    }
    if (slow_start && !looked && SteadyClock::now() - started >= kSlowStartAfter) {
      looked = true;
      if (std::optional<std::string> stop = slow_start()) {
        local_error_ = std::move(*stop);
        Detach();
        return CURLE_ABORTED_BY_CALLBACK;
      }
    }
  }
}

void CurlDriver::ReportWork(curl_off_t& reported) {
  if (transfer_ != CurlTransfer::kUpload && transfer_ != CurlTransfer::kDownload) return;
  curl_off_t count = 0;
  curl_easy_getinfo(
      easy_.get(),
      transfer_ == CurlTransfer::kUpload ? CURLINFO_SIZE_UPLOAD_T : CURLINFO_SIZE_DOWNLOAD_T,
      &count);
  if (count == reported) return;
  reported = count;
  if (events_.work) events_.work(static_cast<std::int32_t>(static_cast<std::uint32_t>(count)));
}

void CurlDriver::Abort() {
  if (transfer_ != CurlTransfer::kNone) abort_pending_ = true;
}

void CurlDriver::StopTransfer() {
  // libcurl closes the SSH session of a stopped transfer by waiting for the answers to every
  // request in flight, which a slow server sends long after; it gives up after the silence limit
  // and one second more, and leaves the session unfreed. With the connection shut down the waits
  // fail at once and the session is freed. A transfer runs on the connection that the request
  // before it left open.
  if (ssh_ && connection_socket_ != CURL_SOCKET_BAD)
    ShutDownSocket(static_cast<NativeSocket>(connection_socket_));
  // Taking the handle out of a running transfer ends it and closes its connection.
  Detach();
}

void CurlDriver::Detach() {
  if (!attached_) return;
  curl_multi_remove_handle(multi_.get(), easy_.get());
  attached_ = false;
}

bool CurlDriver::ConnectionQuiet() {
  if (!attached_) return false;
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(easy_.get(), CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
      socket == CURL_SOCKET_BAD)
    return false;
  curl_waitfd wait{socket, CURL_WAIT_POLLIN, 0};
  int ready = 0;
  if (curl_multi_wait(multi_.get(), &wait, 1, 0, &ready) != CURLM_OK) return false;
  return (wait.revents & CURL_WAIT_POLLIN) == 0;
}

std::string CurlDriver::FtpGreeting(const std::string& host, int port,
                                    const FtpProxySettings& proxy) {
  std::unique_ptr<CURL, CurlEasyDeleter> probe(curl_easy_init());
  if (!probe) return {};
  const std::string url = "http://" +
                          (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                          std::to_string(port) + "/";
  CURL* easy = probe.get();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
  // Only the connection: nothing is sent on it.
  curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kGreetingWait.count()));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  if (!SetProxyOptions(easy, proxy) || curl_easy_perform(easy) != CURLE_OK) return {};
  std::string said;
  const auto until = SteadyClock::now() + kGreetingWait;
  while (said.find('\n') == std::string::npos && said.size() < 512 && SteadyClock::now() < until) {
    char buffer[512];
    std::size_t got = 0;
    const CURLcode code = curl_easy_recv(easy, buffer, sizeof buffer - said.size(), &got);
    if (code == CURLE_AGAIN) {
      curl_socket_t socket = CURL_SOCKET_BAD;
      curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket);
      curl_waitfd wait{socket, CURL_WAIT_POLLIN, 0};
      int ready = 0;
      curl_multi_wait(multi_.get(), &wait, socket == CURL_SOCKET_BAD ? 0 : 1, kPollMs, &ready);
      if (pump_) pump_();
      continue;
    }
    if (code != CURLE_OK || got == 0) break;
    said.append(buffer, got);
  }
  return FtpGreetingLine(said);
}

// Every line of every server reply comes here; the complete replies are kept in order.
std::size_t CurlDriver::OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* self = static_cast<CurlDriver*>(user);
  const std::size_t length = size * count;
  const std::string_view line = WithoutLineBreak(std::string_view(data, length));
  const std::optional<int> code = ReplyLineCode(line);
  if (!code) return length;  // a continuation line, or a header libcurl made up
  if (*code == 220 && !self->greeting_expected_) {
    // A new connection where the request expected the one whose folder the client knows.
    self->greeting_refused_ = true;
    return 0;
  }
  self->replies_.Add(*code, line);
  return length;
}

// libcurl hangs up on a server whose upload failed (it sent its reason on the control
// connection and dropped the data connection, or stopped reading it): the reply it sent is the
// reason to show, where it can be read (FTP in clear text).
int CurlDriver::OnCloseSocket(void* user, curl_socket_t socket) {
  auto* self = static_cast<CurlDriver*>(user);
  if (socket == self->connection_socket_) self->connection_socket_ = CURL_SOCKET_BAD;
  const bool wanted = socket == self->control_socket_ &&
                      (self->hanging_up_ || self->transfer_ == CurlTransfer::kUpload) &&
                      self->clear_text_;
  const std::string rest =
      ReadRestAndClose(static_cast<NativeSocket>(socket), wanted ? kPartingReplyWaitMs : 0,
                       wanted ? kPartingReplyMaxBytes : 0);
  if (std::optional<FtpReply> refusal = PartingRefusal(rest)) self->parting_reply_ = refusal;
  return 0;
}

std::size_t CurlDriver::OnWrite(char* data, std::size_t size, std::size_t count, void* user) {
  auto* self = static_cast<CurlDriver*>(user);
  // Requests without a body of ours get libcurl's made-up headers here; they are dropped.
  if (!self->sink_) return size * count;
  return self->sink_(data, size * count);
}

std::size_t CurlDriver::OnRead(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* self = static_cast<CurlDriver*>(user);
  if (!self->source_) return 0;
  return self->source_(buffer, size * count);
}

}  // namespace nv
