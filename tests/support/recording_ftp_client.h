// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ftp/ftp_client.h"

namespace nv::test {

// An FtpClient that records each call ("Connect", "ChangeDir /x", "Put local remote", ...) and
// answers from its fields, for tests of the code that drives the client. A successful Put keeps
// the local file's bytes in `uploads`; a successful Get writes the bytes of `downloads` (when it
// has the name) into the local file.
class RecordingFtpClient final : public FtpClient {
 public:
  std::vector<std::string> calls;
  // Runs after a call is recorded and before it answers, so a test can change the answer or
  // click Abort in the middle of a transfer.
  std::function<void(const std::string& call)> on_call;
  std::map<std::string, std::string> uploads;
  std::map<std::string, std::string> downloads;
  bool connected = false;
  Result<void> connect_result;  // a success also makes the client connected
  Result<void> change_dir_result;
  Result<void> put_result;
  Result<std::vector<std::string>> list_result = std::vector<std::string>{};
  std::int32_t size_result = -1;
  Result<void> get_result;
  Result<void> delete_result;

  void SetLogin(const FtpLogin& login) override { login_ = login; }
  const FtpLogin& Login() const override { return login_; }
  void SetProxy(const FtpProxySettings& proxy) override { proxy_ = proxy; }
  const FtpProxySettings& Proxy() const override { return proxy_; }
  void SetWorkEvents(FtpWorkEvents events) override { events_ = std::move(events); }
  const FtpWorkEvents& events() const { return events_; }

  Result<void> Connect() override {
    Record("Connect");
    if (connect_result) connected = true;
    return connect_result;
  }
  bool Connected() override { return connected; }
  Result<void> ChangeDir(const std::string& folder) override {
    Record("ChangeDir " + folder);
    return change_dir_result;
  }
  Result<void> Put(const std::string& local_path, const std::string& remote_name) override {
    Record("Put " + local_path + " " + remote_name);
    if (put_result) {
      std::ifstream in(local_path, std::ios::binary);
      uploads[remote_name].assign(std::istreambuf_iterator<char>(in), {});
    }
    return put_result;
  }
  Result<std::vector<std::string>> List(const std::string& mask) override {
    Record("List " + mask);
    return list_result;
  }
  std::int32_t Size(const std::string& name) override {
    Record("Size " + name);
    return size_result;
  }
  Result<void> Get(const std::string& remote_name, const std::string& local_path) override {
    Record("Get " + remote_name + " " + local_path);
    if (get_result && downloads.count(remote_name)) {
      std::ofstream(local_path, std::ios::binary) << downloads[remote_name];
    }
    return get_result;
  }
  Result<void> Delete(const std::string& name) override {
    Record("Delete " + name);
    return delete_result;
  }
  void Abort() override { Record("Abort"); }
  void Disconnect() override {
    Record("Disconnect");
    connected = false;
  }

 private:
  void Record(const std::string& call) {
    calls.push_back(call);
    if (on_call) on_call(call);
  }

  FtpLogin login_;
  FtpProxySettings proxy_;
  FtpWorkEvents events_;
};

}  // namespace nv::test
