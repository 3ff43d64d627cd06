// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"

namespace nv::test {

enum class ProxyKind { kHttp, kSocks5 };

// A real proxy on 127.0.0.1 on a free port (an HTTP CONNECT proxy with Basic authentication, or
// SOCKS5 with user and password), started in the foreground in its own process group, with a
// log of every tunnel it opened ("CONNECT host:port"), refused ("REFUSED ...") or dropped
// ("DROPPED host:port"). Stopped when the object goes.
class ProxyTestServer {
 public:
  static constexpr char kUser[] = "relay";
  static constexpr char kPassword[] = "Proxy pass 7";

  // With `drop_after_bytes`, a tunnel is closed once it has carried that many bytes.
  explicit ProxyTestServer(ProxyKind kind, int drop_after_bytes = 0);
  ~ProxyTestServer();
  ProxyTestServer(const ProxyTestServer&) = delete;
  ProxyTestServer& operator=(const ProxyTestServer&) = delete;

  // An empty text on success, else why it failed.
  std::string Start();
  void Kill();

  int port() const { return port_; }
  // The tunnels so far; waits up to a few seconds until there are `at_least`.
  std::vector<std::string> Tunnels(std::size_t at_least = 0) const;

 private:
  ProxyKind kind_;
  int drop_after_bytes_;
  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace nv::test
