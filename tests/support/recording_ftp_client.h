// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ftp/ftp_client.h"

namespace nv::test {

// An FtpClient that records each call ("Connect", "ChangeDir /x", "Put local remote", ...) and
// answers from its fields, for tests of the code that drives the client.
class RecordingFtpClient final : public FtpClient {
 public:
  std::vector<std::string> calls;
  bool connected = false;
  Result<void> connect_result;  // a success also makes the client connected
  Result<void> change_dir_result;
  Result<void> put_result;
  Result<std::vector<std::string>> list_result = std::vector<std::string>{};
  std::int32_t size_result = -1;
  Result<void> get_result;
  Result<void> delete_result;
  std::function<void()> on_abort;  // runs inside Abort

  void SetLogin(const FtpLogin& login) override { login_ = login; }
  const FtpLogin& Login() const override { return login_; }
  void SetProxy(const FtpProxySettings& proxy) override { proxy_ = proxy; }
  const FtpProxySettings& Proxy() const override { return proxy_; }
  void SetWorkEvents(FtpWorkEvents events) override { events_ = std::move(events); }
  const FtpWorkEvents& events() const { return events_; }

  Result<void> Connect() override {
    calls.push_back("Connect");
    if (connect_result) connected = true;
    return connect_result;
  }
  bool Connected() override { return connected; }
  Result<void> ChangeDir(const std::string& folder) override {
    calls.push_back("ChangeDir " + folder);
    return change_dir_result;
  }
  Result<void> Put(const std::string& local_path, const std::string& remote_name) override {
    calls.push_back("Put " + local_path + " " + remote_name);
    return put_result;
  }
  Result<std::vector<std::string>> List(const std::string& mask) override {
    calls.push_back("List " + mask);
    return list_result;
  }
  std::int32_t Size(const std::string& name) override {
    calls.push_back("Size " + name);
    return size_result;
  }
  Result<void> Get(const std::string& remote_name, const std::string& local_path) override {
    calls.push_back("Get " + remote_name + " " + local_path);
    return get_result;
  }
  Result<void> Delete(const std::string& name) override {
    calls.push_back("Delete " + name);
    return delete_result;
  }
  void Abort() override {
    calls.push_back("Abort");
    if (on_abort) on_abort();
  }
  void Disconnect() override {
    calls.push_back("Disconnect");
    connected = false;
  }

 private:
  FtpLogin login_;
  FtpProxySettings proxy_;
  FtpWorkEvents events_;
};

}  // namespace nv::test
