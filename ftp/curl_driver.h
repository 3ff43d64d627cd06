// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ftp/ftp_client.h"
#include "ftp/ftp_reply.h"
#include "platform/message_pump.h"
#include "platform/result.h"

namespace nv {

struct CurlEasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// What the running request moves: the work events report uploads and downloads.
enum class CurlTransfer { kNone, kUpload, kDownload, kList };

// Asked once while a request that started a while ago runs: a text stops the request with that
// as its local error.
using SlowStartCheck = std::function<std::optional<std::string>()>;

// The same proxy options on every request keep the connection reusable. Without `proxy.use` no
// proxy of the environment is taken either. Fails on a proxy host that cannot be one.
Result<void> SetProxyOptions(CURL* easy, const FtpProxySettings& proxy);

// The client's one libcurl easy handle, kept for the program's life, run through a multi handle
// so that the message pump runs while a request waits on the server. A request is set up by Reset
// and the caller's own options, then Run; what it brought (the server's replies, a refusal sent
// as the connection closed, the reason a callback of ours stopped it) is kept until the next.
class CurlDriver {
 public:
  // `silence_limit`: how long a server may stay silent (while connecting, between replies,
  // during a transfer) before a request fails.
  CurlDriver(MessagePump pump, std::chrono::seconds silence_limit);
  ~CurlDriver();
  CurlDriver(const CurlDriver&) = delete;
  CurlDriver& operator=(const CurlDriver&) = delete;

  CURL* easy() const { return easy_.get(); }

  // Starts setting up a request: the handle leaves a request left running, loses every option,
  // and gets the driver's own (silence limits, callbacks, error buffer). Fails when libcurl could
  // not make its handles.
  Result<void> Reset();
  // Where the bytes of a download or listing go, and where those of an upload come from; after
  // Reset, which drops them. A callback that stops the transfer says why by SetLocalError.
  void SetSink(std::function<std::size_t(const char*, std::size_t)> sink);
  void SetSource(std::function<std::size_t(char*, std::size_t)> source);
  void SetTransfer(CurlTransfer transfer) { transfer_ = transfer; }
  void SetLocalError(std::string error) { local_error_ = std::move(error); }

  void SetWorkEvents(FtpWorkEvents events) { events_ = std::move(events); }
  // OnWorkBegin of a transfer that begins.
  void BeginWork(std::int32_t work_count_max) const;
  // The control connection is FTP in clear text: the refusal a server sends as it is hung up on
  // after a failed upload can then be read.
  void SetClearText(bool clear_text) { clear_text_ = clear_text; }
  // The connection is SSH: a transfer stopped by Abort has its connection shut down.
  void SetSsh(bool ssh) { ssh_ = ssh; }

  // Runs the request set up last until it ends, pumping messages meanwhile; libcurl's code. A
  // greeting (220) means that a new connection was made; only a request that expects one goes on
  // after it. `slow_start`, when given, is asked once after the request has run two seconds.
  CURLcode Run(bool greeting_expected, const SlowStartCheck& slow_start = {});
  // Stops the upload, download or listing in progress; nothing when none runs.
  void Abort();
  // Takes the handle out of the multi handle: a running transfer ends and closes its connection.
  void Detach();

  bool busy() const { return busy_; }
  // The last request was stopped by Abort.
  bool aborted() const { return aborted_; }
  // The last request met a new connection where it expected the one it had.
  bool greeting_refused() const { return greeting_refused_; }
  const FtpReplies& replies() const { return replies_; }
  const std::optional<FtpReply>& parting_reply() const { return parting_reply_; }
  const std::string& local_error() const { return local_error_; }
  // libcurl's words for the last failure; empty when it gave none.
  std::string_view curl_error() const { return error_buffer_; }

  // True while the handle holds the connection of the last request and the server has said
  // nothing on it since: between requests a readable connection has been closed by the server
  // (or is about to be, after a time-out reply).
  bool ConnectionQuiet();

  // The first line a new connection to `host` and `port` (through `proxy` as the requests go)
  // brings when it is an FTP greeting, else the empty text. Nothing is sent on it.
  std::string FtpGreeting(const std::string& host, int port, const FtpProxySettings& proxy);

 private:
  CURLcode Perform(const SlowStartCheck& slow_start);
  // Ends the running transfer where it is, closing its connection.
  void StopTransfer();
  void ReportWork(curl_off_t& reported);

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user);
  static int OnCloseSocket(void* user, curl_socket_t socket);
  static std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* user);

  MessagePump pump_;
  std::chrono::seconds silence_limit_;
  std::unique_ptr<CURL, CurlEasyDeleter> easy_;
  std::unique_ptr<CURLM, CurlMultiDeleter> multi_;
  FtpWorkEvents events_;
  bool clear_text_ = false;
  bool ssh_ = false;
  bool attached_ = false;
  bool busy_ = false;

  // State of the running request.
  CurlTransfer transfer_ = CurlTransfer::kNone;
  bool abort_pending_ = false;
  bool aborted_ = false;
  bool greeting_expected_ = false;
  bool greeting_refused_ = false;
  FtpReplies replies_;
  std::optional<FtpReply> parting_reply_;
  // The connection of the last request that went well, on which a parting refusal comes.
  curl_socket_t control_socket_ = CURL_SOCKET_BAD;
  // The connection the last request left open, until libcurl closes it. libcurl names it only
  // between requests: a request that runs on it is stopped through it.
  curl_socket_t connection_socket_ = CURL_SOCKET_BAD;
  bool hanging_up_ = false;  // a failed upload's connection is being closed
  std::string local_error_;
  std::function<std::size_t(const char*, std::size_t)> sink_;
  std::function<std::size_t(char*, std::size_t)> source_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace nv
