// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <memory>

#include "ftp/ftp_client.h"
#include "platform/message_pump.h"

namespace nv {

// The FTP client on libcurl: one easy handle for the program's life, driven through the multi
// interface so that `pump` runs at least every 250 ms while a call waits on the server.
//
// The connection is remembered with the folder it was in: libcurl replaces a connection that
// was lost by a new one with a new login, and the client then enters the folder again before
// the call goes on, so names keep meaning the same files. Over SFTP every request names its file
// from the home, and every new connection has its host key checked before the login.
class CurlFtpClient final : public FtpClient {
 public:
  // How long a server may stay silent (while connecting, between replies, during a transfer)
  // before the running call fails.
  static constexpr std::chrono::seconds kServerSilenceLimit{60};

  explicit CurlFtpClient(MessagePump pump,
                         std::chrono::seconds silence_limit = kServerSilenceLimit);
  ~CurlFtpClient() override;
  CurlFtpClient(const CurlFtpClient&) = delete;
  CurlFtpClient& operator=(const CurlFtpClient&) = delete;

  void SetLogin(const FtpLogin& login) override;
  const FtpLogin& Login() const override;
  void SetProxy(const FtpProxySettings& proxy) override;
  const FtpProxySettings& Proxy() const override;
  void SetWorkEvents(FtpWorkEvents events) override;

  Result<void> Connect() override;
  bool Connected() override;
  Result<void> ChangeDir(const std::string& folder) override;
  Result<void> Put(const std::string& local_path, const std::string& remote_name) override;
  Result<std::vector<std::string>> List(const std::string& mask) override;
  std::int32_t Size(const std::string& name) override;
  Result<void> Get(const std::string& remote_name, const std::string& local_path) override;
  Result<void> Delete(const std::string& name) override;
  void Abort() override;
  void Disconnect() override;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nv
