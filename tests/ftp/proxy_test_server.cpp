// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ftp/proxy_test_server.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/ftp/ftp_test_server.h"

namespace nv::test {

ProxyTestServer::ProxyTestServer(ProxyKind kind, int drop_after_bytes)
    : kind_(kind), drop_after_bytes_(drop_after_bytes) {}

ProxyTestServer::~ProxyTestServer() { Kill(); }

std::string ProxyTestServer::Start() {
  // The port is picked before the start, since the script gets it as an argument and
  // StartListening waits for the same number to accept connections.
  port_ = UnusedPort();
  return StartListening(
      {kSystemPython, TestScript("proxy_test_server.py"),
       kind_ == ProxyKind::kHttp ? "http" : "socks5", "--port", std::to_string(port_), "--user",
       kUser, "--log", (dir_.path() / "tunnels.log").string(), "--drop-after",
       std::to_string(drop_after_bytes_)},
      {{"PROXY_TEST_PASSWORD", kPassword}}, dir_.path() / "proxy.out", port_, pid_);
}

void ProxyTestServer::Kill() { KillGroup(pid_); }

std::vector<std::string> ProxyTestServer::Tunnels(std::size_t at_least) const {
  std::vector<std::string> lines;
  // Up to 250 reads, 20 ms apart, give about five seconds. Each round reads the whole log again,
  // so `lines` is cleared first. After the last round the shorter list is returned as it is, and
  // the caller has to check its size.
  for (int i = 0; i < 250; ++i) {
    lines.clear();
    std::ifstream in(dir_.path() / "tunnels.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() >= at_least) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return lines;
}

}  // namespace nv::test
