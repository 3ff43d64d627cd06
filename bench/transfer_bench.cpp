// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer benchmark: upload and download of one large file by the program's FTP client and
// by curl itself, side by side against the same real servers on 127.0.0.1 (proftpd for FTP and
// FTPS; OpenSSH's sshd for SFTP as root, else proftpd's), on four paths: direct, through a relay
// that delays every byte by half of 20 or of 50 ms of round trip, and through tinyproxy. Each
// transfer runs in a process of its own; printed are the medians of its wall time as MiB/s and
// of its CPU time per MiB, for both and as ratios (ours / curl's). With --each, the CPU time of
// every run follows its row: on a virtual machine, a sender's first touch of the pages that the
// kernel gives its socket buffers now and then costs half a millisecond per MiB more, whichever
// client it is, and a median of few runs can show that rather than the client.
// Usage: transfer_bench [--mib N] [--runs N] [--only ftp|ftps|sftp] [--paths direct,20,50,proxy]
//                       [--each]
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ftp/curl_ftp_client.h"
#include "tests/ftp/real_servers.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using nv::test::RealProxy;
using nv::test::RealProxyKind;
using nv::test::RealServer;
using nv::test::RealServerKind;
using nv::test::Transport;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRelayChunk = 256 * 1024;
// What one direction of a relayed connection holds before it stops reading: far above what a
// link of 50 ms carries at these speeds, so only the delay limits a transfer.
constexpr std::size_t kRelayQueueLimit = 32 * 1024 * 1024;

bool ReadAll(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = read(fd, bytes, size);
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// A SOCKS5 proxy on 127.0.0.1 that stands for a slow link: it connects at once but answers a
// CONNECT one round trip later, and hands on every byte half a round trip after it arrived, in
// both directions. User and password are taken unseen. Every connection of a session (FTP's
// control and data connections too) goes through it, so curl and the program meet the same link.
class DelayingRelay {
 public:
  explicit DelayingRelay(std::chrono::milliseconds round_trip) : round_trip_(round_trip) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::perror("relay");
      std::exit(1);
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~DelayingRelay() {
    shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    close(listener_);
  }
  DelayingRelay(const DelayingRelay&) = delete;
  DelayingRelay& operator=(const DelayingRelay&) = delete;

  int port() const { return port_; }

 private:
  // Both sockets of one relayed connection, closed when both directions have ended.
  struct Pair {
    int client = -1;
    int server = -1;
    ~Pair() {
      if (client >= 0) close(client);
      if (server >= 0) close(server);
    }
  };

  void Accept() {
    for (;;) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      auto pair = std::make_shared<Pair>();
      pair->client = client;
      std::thread([this, pair] { Serve(pair); }).detach();
    }
  }

  void Serve(const std::shared_ptr<Pair>& pair) {
    const int client = pair->client;
    unsigned char head[2];
    if (!ReadAll(client, head, 2) || head[0] != 5) return;
    std::vector<unsigned char> methods(head[1]);
    if (!ReadAll(client, methods.data(), methods.size())) return;
    const bool login = std::find(methods.begin(), methods.end(), 2) != methods.end();
    const unsigned char choice[2] = {5, static_cast<unsigned char>(login ? 2 : 0)};
    if (!WriteAll(client, choice, 2)) return;
    if (login) {
      unsigned char part[2];
      std::string skipped(255, '\0');
      if (!ReadAll(client, part, 2) || !ReadAll(client, skipped.data(), part[1]) ||
          !ReadAll(client, part, 1) || !ReadAll(client, skipped.data(), part[0]))
        return;
      const unsigned char accepted[2] = {1, 0};
      if (!WriteAll(client, accepted, 2)) return;
    }
    unsigned char request[4];
    if (!ReadAll(client, request, 4) || request[1] != 1) return;
    std::string host;
    if (request[3] == 1) {
      unsigned char ip[4];
      if (!ReadAll(client, ip, 4)) return;
      char text[INET_ADDRSTRLEN];
      host = inet_ntop(AF_INET, ip, text, sizeof text);
    } else if (request[3] == 3) {
      unsigned char length = 0;
      if (!ReadAll(client, &length, 1)) return;
      host.resize(length);
      if (!ReadAll(client, host.data(), length)) return;
    } else {
      return;
    }
    unsigned char port_bytes[2];
    if (!ReadAll(client, port_bytes, 2)) return;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port_bytes[0] << 8 | port_bytes[1]).c_str(),
                    &hints, &found) != 0)
      return;
    pair->server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = connect(pair->server, found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    std::this_thread::sleep_for(round_trip_);
    const unsigned char reply[10] = {5, static_cast<unsigned char>(connected ? 0 : 5), 0, 1};
    if (!WriteAll(client, reply, sizeof reply) || !connected) return;
    const int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(pair->server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const auto delay = std::chrono::duration_cast<Clock::duration>(round_trip_) / 2;
    std::thread upstream([pair, delay] { Pump(pair->client, pair->server, delay); });
    Pump(pair->server, pair->client, delay);
    upstream.join();
  }

  // Hands what `from` sends on to `to`, each piece `delay` after it arrived, until `from` ends
  // (then `to` is told so) or `to` is gone.
  static void Pump(int from, int to, Clock::duration delay) {
    std::deque<std::pair<Clock::time_point, std::string>> queue;
    std::size_t queued = 0;
    bool ended = false;
    for (;;) {
      const auto now = Clock::now();
      while (!queue.empty() && queue.front().first <= now) {
        if (!WriteAll(to, queue.front().second.data(), queue.front().second.size())) {
          shutdown(from, SHUT_RD);
          return;
        }
        queued -= queue.front().second.size();
        queue.pop_front();
      }
      if (ended && queue.empty()) {
        shutdown(to, SHUT_WR);
        return;
      }
      pollfd wait{ended || queued >= kRelayQueueLimit ? -1 : from, POLLIN, 0};
      timespec timeout{};
      timespec* limit = nullptr;
      if (!queue.empty()) {
        const auto left = std::max(Clock::duration::zero(), queue.front().first - Clock::now());
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timeout.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
        timeout.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
        limit = &timeout;
      }
      if (ppoll(&wait, 1, limit, nullptr) <= 0 || wait.revents == 0) continue;
      std::string piece(kRelayChunk, '\0');
      const ssize_t got = read(from, piece.data(), piece.size());
      if (got <= 0) {
        ended = true;
        continue;
      }
      piece.resize(static_cast<std::size_t>(got));
      queued += piece.size();
      queue.emplace_back(Clock::now() + delay, std::move(piece));
    }
  }

  std::chrono::milliseconds round_trip_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
};

struct Figures {
  double seconds = 0;
  double cpu_seconds = 0;
  bool ok = false;
};

// Runs `body` in a child process of its own: its wall time from the fork to its end, and its
// CPU time (user and system) as the kernel counted it.
Figures InChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Figures figures;
  figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  figures.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  figures.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return figures;
}

enum class Path { kDirect, kDelay20, kDelay50, kTinyproxy };

const char* PathName(Path path) {
  switch (path) {
    case Path::kDirect:
      return "direct";
    case Path::kDelay20:
      return "20 ms";
    case Path::kDelay50:
      return "50 ms";
    case Path::kTinyproxy:
      return "tinyproxy";
  }
  return "";
}

// Where the transfers go: the server, and the proxy in front of it when there is one.
struct Route {
  Transport transport = Transport::kFtp;
  const RealServer* server = nullptr;
  std::string host_text;
  // "socks5" (the delaying relay), "http" (tinyproxy) or empty.
  std::string proxy_kind;
  int proxy_port = 0;
};

std::string RemoteUrl(const Route& route, const std::string& name) {
  const std::string port = std::to_string(route.server->port());
  switch (route.transport) {
    case Transport::kFtp:
    case Transport::kFtps:
      return "ftp://127.0.0.1:" + port + "/" + name;
    case Transport::kSftp:
      return "sftp://127.0.0.1:" + port + "/~/" + name;
  }
  return "";
}

int CurlTransfer(const Route& route, bool upload, const fs::path& local, const std::string& name) {
  std::vector<std::string> args = {"curl", "-sS", "--fail", "-u",
                                   route.server->user() + ":" + route.server->password()};
  // Neither the certificate nor the host key is checked: curl has no way to pin the key the
  // program pins, and the check costs next to nothing beside a transfer.
  if (route.transport == Transport::kFtps) args.push_back("--ssl-reqd");
  if (route.transport != Transport::kFtp) args.push_back("-k");
  if (route.proxy_kind == "http") {
    args.insert(args.end(), {"-p", "-x", "http://127.0.0.1:" + std::to_string(route.proxy_port)});
  } else if (route.proxy_kind == "socks5") {
    args.insert(args.end(), {"-x", "socks5://127.0.0.1:" + std::to_string(route.proxy_port)});
  }
  if (!route.proxy_kind.empty())
    args.insert(args.end(), {"-U", std::string(RealProxy::kUser) + ":" + RealProxy::kPassword});
  args.insert(args.end(), {upload ? "-T" : "-o", local.string(), RemoteUrl(route, name)});
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execvp("curl", argv.data());
  std::perror("curl");
  return 127;
}

int OurTransfer(const Route& route, bool upload, const fs::path& local, const std::string& name) {
  nv::CurlFtpClient client{nv::MessagePump{}};
  auto address = nv::ParseFtpHost(route.host_text);
  if (!address) {
    std::fprintf(stderr, "%s\n", address.error().c_str());
    return 1;
  }
  nv::FtpLogin login;
  login.address = *address;
  login.port = route.server->port();
  login.username = route.server->user();
  login.password = route.server->password();
  login.passive = true;
  client.SetLogin(login);
  if (!route.proxy_kind.empty()) {
    client.SetProxy({.host = route.proxy_kind == "socks5" ? "socks5://127.0.0.1" : "127.0.0.1",
                     .port = route.proxy_port,
                     .username = RealProxy::kUser,
                     .password = RealProxy::kPassword,
                     .use = true});
  }
  nv::Result<void> done = client.Connect();
  if (done) done = upload ? client.Put(local.string(), name) : client.Get(name, local.string());
  client.Disconnect();
  if (!done) std::fprintf(stderr, "%s\n", done.error().c_str());
  return done ? 0 : 1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Options {
  std::size_t mib = 200;
  int runs = 3;
  std::vector<Transport> transports = {Transport::kFtp, Transport::kFtps, Transport::kSftp};
  std::vector<Path> paths = {Path::kDirect, Path::kDelay20, Path::kDelay50, Path::kTinyproxy};
  bool each = false;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--each") {
      options.each = true;
      --i;
      continue;
    }
    if (i + 1 == argc) break;
    const std::string value = argv[i + 1];
    if (name == "--mib") {
      options.mib = std::stoul(value);
    } else if (name == "--runs") {
      options.runs = std::max(1, std::stoi(value));
    } else if (name == "--only") {
      options.transports = {value == "sftp"   ? Transport::kSftp
                            : value == "ftps" ? Transport::kFtps
                                              : Transport::kFtp};
    } else if (name == "--paths") {
      options.paths.clear();
      std::stringstream list(value);
      for (std::string item; std::getline(list, item, ',');) {
        if (item == "direct") options.paths.push_back(Path::kDirect);
        if (item == "20") options.paths.push_back(Path::kDelay20);
        if (item == "50") options.paths.push_back(Path::kDelay50);
        if (item == "proxy") options.paths.push_back(Path::kTinyproxy);
      }
    }
  }
  return options;
}

const char* TransportName(Transport transport) {
  switch (transport) {
    case Transport::kFtp:
      return "FTP";
    case Transport::kFtps:
      return "FTPS";
    case Transport::kSftp:
      return "SFTP";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  nv::test::TempDir work;
  const fs::path source = work.path() / "source.bin";
  {
    // Random bytes, as a compressed archive is to the link.
    std::ofstream out(source, std::ios::binary);
    std::mt19937_64 random(28);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::size_t written = 0; written < options.mib << 20; written += block.size() * 8) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * 8));
    }
  }
  const double mib = static_cast<double>(options.mib);
  std::printf(
      "%zu MiB each way, medians of %d runs; ratio = ours / curl's (MiB/s: higher is "
      "better, CPU: lower)\n\n",
      options.mib, options.runs);
  std::printf("%-5s %-10s %-9s %10s %10s %6s %12s %12s %6s\n", "", "path", "direction",
              "ours MiB/s", "curl MiB/s", "ratio", "ours CPU", "curl CPU", "ratio");
  std::printf("%-5s %-10s %-9s %10s %10s %6s %12s %12s %6s\n", "", "", "", "", "", "", "ms/MiB",
              "ms/MiB", "");

  for (const Transport transport : options.transports) {
    const RealServerKind kind = transport == Transport::kSftp && geteuid() == 0
                                    ? RealServerKind::kSshd
                                    : RealServerKind::kProftpd;
    if (std::string why = RealServer::Unavailable(kind, transport); !why.empty()) {
      std::printf("%-5s skipped: %s\n", TransportName(transport), why.c_str());
      continue;
    }
    RealServer server(kind, transport);
    if (std::string error = server.Start(); !error.empty()) {
      std::printf("%-5s skipped: %s\n", TransportName(transport), error.c_str());
      continue;
    }
    const fs::path offered = server.home() / "offered.bin";
    fs::copy_file(source, offered);
    server.Own(offered);
    for (const Path path : options.paths) {
      Route route{transport, &server, server.HostText("ed25519"), "", 0};
      std::unique_ptr<DelayingRelay> relay;
      std::unique_ptr<RealProxy> proxy;
      if (path == Path::kDelay20 || path == Path::kDelay50) {
        relay = std::make_unique<DelayingRelay>(
            std::chrono::milliseconds(path == Path::kDelay20 ? 20 : 50));
        route.proxy_kind = "socks5";
        route.proxy_port = relay->port();
      } else if (path == Path::kTinyproxy) {
        if (std::string why = RealProxy::Unavailable(RealProxyKind::kTinyproxy); !why.empty()) {
          std::printf("%-5s %-10s skipped: %s\n", TransportName(transport), PathName(path),
                      why.c_str());
          continue;
        }
        proxy = std::make_unique<RealProxy>(RealProxyKind::kTinyproxy);
        if (std::string error = proxy->Start(); !error.empty()) {
          std::printf("%-5s %-10s skipped: %s\n", TransportName(transport), PathName(path),
                      error.c_str());
          continue;
        }
        route.proxy_kind = "http";
        route.proxy_port = proxy->port();
      }
      for (const bool upload : {true, false}) {
        std::vector<double> ours_speed, curl_speed, ours_cpu, curl_cpu;
        bool failed = false;
        for (int run = 0; run < options.runs && !failed; ++run) {
          const fs::path received = work.path() / "received.bin";
          const fs::path uploaded = server.home() / "uploaded.bin";
          // Turn about, so neither always meets a machine the other just warmed or tired.
          for (const bool ours :
               run % 2 == 0 ? std::vector{true, false} : std::vector{false, true}) {
            const fs::path& local = upload ? source : received;
            const std::string remote = upload ? "uploaded.bin" : "offered.bin";
            const Figures figures = InChild([&] {
              return ours ? OurTransfer(route, upload, local, remote)
                          : CurlTransfer(route, upload, local, remote);
            });
            std::error_code ignored;
            const auto size = fs::file_size(upload ? uploaded : received, ignored);
            fs::remove(upload ? uploaded : received, ignored);
            if (!figures.ok || size != options.mib << 20) {
              std::printf("%-5s %-10s %-9s %s failed\n", TransportName(transport), PathName(path),
                          upload ? "upload" : "download", ours ? "ours" : "curl");
              failed = true;
              break;
            }
            (ours ? ours_speed : curl_speed).push_back(mib / figures.seconds);
            (ours ? ours_cpu : curl_cpu).push_back(figures.cpu_seconds * 1000 / mib);
          }
        }
        if (failed) continue;
        const double speed = Median(ours_speed), curl_speed_median = Median(curl_speed);
        const double cpu = Median(ours_cpu), curl_cpu_median = Median(curl_cpu);
        std::printf("%-5s %-10s %-9s %10.1f %10.1f %6.2f %12.2f %12.2f %6.2f\n",
                    TransportName(transport), PathName(path), upload ? "upload" : "download", speed,
                    curl_speed_median, speed / curl_speed_median, cpu, curl_cpu_median,
                    cpu / curl_cpu_median);
        if (options.each) {
          // In the order of the runs, which alternate who goes first.
          std::printf("%-5s %-10s %-9s CPU ms/MiB of each run, ours:", "", "", "");
          for (const double value : ours_cpu) std::printf(" %.2f", value);
          std::printf("; curl:");
          for (const double value : curl_cpu) std::printf(" %.2f", value);
          std::printf("\n");
        }
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
