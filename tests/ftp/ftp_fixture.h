// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ftp/curl_ftp_client.h"
#include "ftp/ftp_session.h"
#include "tests/ftp/ftp_test_server.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_home.h"

namespace nv::test {

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes that show where a wrong offset or a lost chunk would be.
inline std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

inline const char* KindName(FtpServerKind kind) {
  return kind == FtpServerKind::kPyftpdlib ? "pyftpdlib" : "proftpd";
}

// A real server of one kind with a "/backups" folder, the FTP page filled in for it, a local
// folder and the client with a recording message pump.
class FtpFixture {
 public:
  // Starts the server; skips the test where it cannot run and the machine is not ours to set up.
  void StartServer(FtpServerKind kind, FtpServerOptions options = {}) {
    if (const std::string why = FtpTestServer::Unavailable(kind); !why.empty()) {
      if (geteuid() != 0) GTEST_SKIP() << why;
      FAIL() << why;
    }
    server = std::make_unique<FtpTestServer>(kind, options);
    const std::string error = server->Start();
    ASSERT_EQ(error, "");
    fs::create_directories(server->home() / "backups");
    fields.host = " 127.0.0.1 ";
    fields.port = std::to_string(server->port());
    fields.user = std::string(" ") + FtpTestServer::kUser + "\t";
    fields.password = std::string(" ") + FtpTestServer::kPassword + " ";
    fields.passive = true;
    fields.folder = "/backups";
  }

  void MakeClient(std::chrono::seconds silence = CurlFtpClient::kServerSilenceLimit) {
    client = std::make_unique<CurlFtpClient>([this] { OnPump(); }, silence);
    client->SetWorkEvents({[this](std::int32_t max) { work_begin.push_back(max); },
                           [this](std::int32_t count) {
                             work.push_back(count);
                             if (on_work) on_work(count);
                           }});
  }

  void OnPump() {
    pump_times.push_back(std::chrono::steady_clock::now());
    if (on_pump) on_pump();
  }

  // Connects and enters the folder as a job does.
  void Open() {
    auto prepared = PrepareFtpSession(*client, fields);
    ASSERT_TRUE(prepared.ok()) << prepared.error();
    ASSERT_TRUE(*prepared);
    auto entered = EnterFtpFolder(*client, fields);
    ASSERT_TRUE(entered.ok()) << entered.error();
  }

  fs::path Remote(const std::string& relative) const { return server->home() / relative; }

  std::unique_ptr<FtpTestServer> server;
  FtpFields fields;
  TempDir local;
  std::unique_ptr<CurlFtpClient> client;
  std::vector<std::int32_t> work_begin;
  std::vector<std::int32_t> work;
  std::vector<std::chrono::steady_clock::time_point> pump_times;
  std::function<void()> on_pump;
  std::function<void(std::int32_t)> on_work;
};

}  // namespace nv::test
