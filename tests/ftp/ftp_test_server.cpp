// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ftp/ftp_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace nv::test {

namespace fs = std::filesystem;

namespace {

// Finds out whether a server listens by really connecting over loopback. The server sees a client
// that leaves without a word. Any failure, even of making the socket, counts as not listening.
bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// Looks through PATH and then the two sbin folders, where daemons are often installed though a
// user's PATH may leave them out. An unset PATH gives an empty first entry, which is skipped.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  rest += ":/usr/sbin:/sbin";
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    if (end > start && access((rest.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
      return true;
    // Steps over the colon. After the last entry this is one more than the length, which ends the
    // loop.
    start = end + 1;
  }
  return false;
}

// A file that can't be opened reads as empty text, so callers can add the result to a message
// without checking first.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Test programs run in parallel, each picking a free port and then starting a server on it: in
// between, another one could pick the same port and take the first one's server for its own. The
// pick and the start happen under one lock of all test programs.
int port_lock = -1;

// Does nothing if this program already holds the lock, so picking several ports in a row doesn't
// block on itself. The wait ends after 1000 tries of 10 ms, about 10 seconds, and the program then
// goes on without the lock, as it does if the file can't be opened.
void LockPorts() {
  if (port_lock >= 0) return;
  const fs::path file = fs::temp_directory_path() / "nestorvault-test-ports.lock";
  // Close-on-exec matters: a forked server shares this lock, and without the flag it would hold it
  // for as long as it runs.
  port_lock = open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (port_lock < 0) return;
  // A program that picked a port for no server keeps the lock until it ends: the wait has a limit.
  for (int i = 0; i < 1000 && flock(port_lock, LOCK_EX | LOCK_NB) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Closing the file gives up the lock. The reset to -1 lets the next pick take it again.
void UnlockPorts() {
  if (port_lock >= 0) close(port_lock);
  port_lock = -1;
}

}  // namespace

// Runs the command in a shell and returns its standard output without trailing newlines. A
// non-zero exit gives empty text even if something was printed; for a pipeline only the last
// command's exit counts.
std::string CommandOutput(const std::string& command) {
  std::string text;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return text;
  char buffer[256];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    text.append(buffer, got);
  if (pclose(pipe) != 0) return "";
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string TestScript(const std::string& name) {
  const char* source = std::getenv("NV_SOURCE_DIR");
  return std::string(source ? source : ".") + "/tests/ftp/" + name;
}

// Binds to port 0, which makes the system choose a free one, and reads back its number. The socket
// is closed so that the server can bind there; the port lock stays held until StartListening lets
// it go.
int UnusedPort() {
  LockPorts();
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Only sets up the folders; no server runs before Start. The log, certificate and server output go
// to the work folder, apart from the home folder the server is given.
FtpTestServer::FtpTestServer(FtpServerKind kind, FtpServerOptions options)
    : kind_(kind), options_(options) {
  home_ = dir_.path() / "home";
  work_ = dir_.path() / "work";
  log_ = work_ / "commands.log";
  fs::create_directories(home_);
  fs::create_directories(work_);
}

// The body runs before the members are destroyed, so the server is gone before its folder object
// is.
FtpTestServer::~FtpTestServer() { Kill(); }

// Returns the reason why this kind can't run here, or empty text if it can. openssl is asked for
// whatever the options are.
std::string FtpTestServer::Unavailable(FtpServerKind kind) {
  if (access(kSystemPython, X_OK) != 0) return std::string(kSystemPython) + " is missing";
  if (kind == FtpServerKind::kProftpd && !OnPath("proftpd")) return "proftpd is not installed";
  // The daemon insists on starting as root, even on a high port.
  if (kind == FtpServerKind::kProftpd && geteuid() != 0) return "proftpd needs root to start";
  if (!OnPath("openssl")) return "openssl is not installed";
  return "";
}

// Picks the port and makes the certificate once, then launches. Empty text means the server is
// listening; anything else is the reason it isn't.
std::string FtpTestServer::Start() {
  port_ = UnusedPort();
  if (options_.tls) {
    // A throwaway self-signed certificate; its key's hash comes from openssl, not from the code
    // under test.
    const std::string pem = (work_ / "server.pem").string();
    // The certificate is appended to the key, so server.pem holds both, while the .crt file keeps
    // the certificate alone for the commands below. The closing echo runs only if all steps before
    // it succeeded.
    if (CommandOutput(
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout '" +
            pem + "' -out '" + pem + ".crt' 2>/dev/null && cat '" + pem + ".crt' >> '" + pem +
            "' && echo made") != "made")
      return "openssl could not make a certificate";
    public_key_sha256_ = CommandOutput("openssl x509 -in '" + pem +
                                       ".crt' -pubkey -noout | openssl pkey -pubin -outform DER | "
                                       "openssl dgst -sha256 -r | cut -c1-64");
    // An openssl failure early in the pipeline doesn't show in its exit status, so the length is
    // checked: 32 bytes make 64 hex digits.
    if (public_key_sha256_.size() != 64) return "openssl could not hash the public key";
    certificate_fingerprint_ = CommandOutput("openssl x509 -in '" + pem +
                                             ".crt' -noout -fingerprint -sha256 | cut -d= -f2");
    // 32 pairs of hex digits with 31 colons between them are 95 characters.
    if (certificate_fingerprint_.size() != 95) return "openssl could not show the fingerprint";
  }
  return Launch();
}

// Keeps the port, the certificate and the home folder, so a client can come back to the same
// address and pin. Start must have run before.
std::string FtpTestServer::Restart() {
  Kill();
  return Launch();
}

// Builds the command line afresh from the options. The password goes through the environment and
// not the arguments, which other processes can list.
std::string FtpTestServer::Launch() {
  std::vector<std::string> args = {kSystemPython,
                                   TestScript("ftp_test_server.py"),
                                   kind_ == FtpServerKind::kPyftpdlib ? "pyftpdlib" : "proftpd",
                                   "--port",
                                   std::to_string(port_),
                                   "--home",
                                   home_.string(),
                                   "--user",
                                   kUser,
                                   "--log",
                                   log_.string(),
                                   "--work",
                                   work_.string()};
  if (options_.no_size) args.push_back("--no-size");
  if (options_.no_rename) args.push_back("--no-rename");
  if (options_.throttle_bytes_per_second > 0) {
    args.push_back("--throttle");
    args.push_back(std::to_string(options_.throttle_bytes_per_second));
  }
  if (!options_.listing.empty()) {
    const fs::path listing = work_ / "listing.txt";
    std::ofstream out(listing, std::ios::binary);
    for (const std::string& name : options_.listing) out << name << "\n";
    args.push_back("--listing");
    args.push_back(listing.string());
  }
  if (options_.echo_password) args.push_back("--echo-password");
  if (options_.sftp) args.push_back("--sftp");
  if (options_.tls) {
    args.push_back("--tls");
    args.push_back((work_ / "server.pem").string());
  }
  if (!options_.size_reply.empty()) {
    args.push_back("--size-reply");
    args.push_back(options_.size_reply);
  }
  std::string started =
      StartListening(args, {{"FTP_TEST_PASSWORD", kPassword}}, work_ / "server.out", port_, pid_);
  if (started.empty() && options_.sftp) {
    // Read only once the server accepts connections.
    host_key_fingerprint_ = ReadFile(work_ / "host_key.sha256");
    std::string key = ReadFile(work_ / "host_key.pub");
    while (!key.empty() && key.back() == '\n') key.pop_back();
    known_hosts_line_ = "[127.0.0.1]:" + std::to_string(port_) + " " + key + "\n";
  }
  return started;
}

void FtpTestServer::Kill() { KillGroup(pid_); }

std::string StartListening(const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& environment,
                           const fs::path& output_file, int port, pid_t& pid) {
  // Releases the port lock on every return, when the server either has the port or has failed. The
  // child never gets here: it leaves through execv or _exit.
  struct Unlock {
    ~Unlock() { UnlockPorts(); }
  } unlock;
  const std::string output = output_file.string();
  pid = fork();
  if (pid == 0) {
    // Child and parent both set the group, since either may run first; signals to the whole group
    // need it to exist.
    setpgid(0, 0);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    // Appending keeps the output of earlier launches when the server is restarted.
    std::FILE* out = std::fopen(output.c_str(), "a");
    if (out) {
      dup2(fileno(out), 1);
      dup2(fileno(out), 2);
    }
    // execv wants writable, null-terminated pointers, so they point into a copy that lives until
    // the call. It doesn't search PATH: the first argument must be a path.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& arg : copy) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv failed. _exit skips the exit handlers and buffered output that the
    // child copied from the test program.
    _exit(127);
  }
  setpgid(pid, pid);
  // Up to 500 rounds of 20 ms, about 10 seconds. An early end is noticed first and reported with
  // the server's output; pid becomes -1 because the process is already reaped and its number may
  // be reused.
  for (int i = 0; i < 500; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return "the server ended at start: " + ReadFile(output);
    }
    if (Accepts(port)) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  KillGroup(pid);
  return "the server did not listen: " + ReadFile(output);
}

// Ends the server with all its sessions and sets pid to -1, so a second call does nothing. The
// guard is vital: with 0 the signal would hit the test program's own group, and with -1 process 1.
void KillGroup(pid_t& pid) {
  if (pid <= 0) return;
  const pid_t group = pid;
  kill(-group, SIGKILL);
  int status = 0;
  // Reaps the server itself, which would otherwise remain as a zombie and keep the group alive for
  // the check below.
  waitpid(group, &status, 0);
  pid = -1;
  // The sessions of a forking server are in the same group and may take a moment to go.
  for (int i = 0; i < 100 && kill(-group, 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Stops the whole group, sessions included: connections stay open but get no answer until Resume.
void FtpTestServer::Pause() {
  if (pid_ > 0) kill(-pid_, SIGSTOP);
}

void FtpTestServer::Resume() {
  if (pid_ > 0) kill(-pid_, SIGCONT);
}

// Rereads the log until it has at_least lines, since the server may write them after the client
// has its reply. After 250 tries of 20 ms, about 5 seconds, it returns what there is, which may be
// fewer.
std::vector<std::string> FtpTestServer::Commands(std::size_t at_least) const {
  std::vector<std::string> lines;
  for (int i = 0; i < 250; ++i) {
    lines.clear();
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line == "PASS (hidden)" ? "PASS ***" : line);
    if (lines.size() >= at_least) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return lines;
}

// Opening with trunc empties the log at once; the temporary stream closes again at the end of the
// statement.
void FtpTestServer::ClearCommands() const { std::ofstream(log_, std::ios::trunc); }

}  // namespace nv::test
