// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ftp/real_servers.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "tests/support/other_user.h"

namespace nv::test {

namespace fs = std::filesystem;

namespace {

// Create builds names from this prefix and RemoveAbandonedUsers takes them apart again, so both
// must keep the form prefix, process id, "x", digits. `sizeof kUserPrefix - 1` is the prefix
// length without the closing NUL, here 5.
constexpr char kUserPrefix[] = "nvftp";

// The text of a file; empty when it cannot be read, as a /proc entry whose process ended between
// the open and the read (the read then fails with ESRCH, which libstdc++ throws).
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  try {
    return std::string(std::istreambuf_iterator<char>(in), {});
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

void WriteText(const fs::path& path, const std::string& text) {
  // The unnamed stream is closed at the end of the statement, so the text is in the file before a
  // server is started on it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Single quotes keep a path with spaces in one piece for the shell behind CommandOutput. The path
// itself must not hold a single quote.
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// `program` in PATH or in the system's program folders, else "".
std::string FindProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  // PATH is searched first. The system folders follow because an ordinary user's PATH often lacks
  // the sbin ones, where servers and useradd live.
  std::stringstream folders(std::string(path ? path : "") + ":/usr/sbin:/usr/bin:/sbin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    // An unset PATH makes the list start with ":", which gives an empty first piece. Without this
    // check the candidate would be "/" and the program's name.
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// vsftpd conflicts with proftpd in Debian, so scripts/install-deps.sh unpacks it into a cache
// folder (found at configure time) instead of installing it; NV_VSFTPD names another one.
std::string FindVsftpd() {
  // A non-empty NV_VSFTPD decides alone: when it names nothing executable the answer is "", and no
  // other place is searched.
  if (const char* named = std::getenv("NV_VSFTPD"); named != nullptr && *named != '\0')
    return access(named, X_OK) == 0 ? named : "";
  if (std::string installed = FindProgram("vsftpd"); !installed.empty()) return installed;
  std::vector<std::string> unpacked;
  std::error_code error;
  // With the error code, a cache folder that does not exist gives an empty loop instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(NV_SERVER_CACHE, error)) {
    const fs::path program = entry.path() / "usr/sbin/vsftpd";
    if (entry.path().filename().string().starts_with("vsftpd-") &&
        access(program.c_str(), X_OK) == 0)
      unpacked.push_back(program.string());
  }
  // Folder entries come in no fixed order, so sorting makes the choice repeatable: the last path
  // in text order wins.
  std::sort(unpacked.begin(), unpacked.end());
  return unpacked.empty() ? "" : unpacked.back();
}

// The processes below `pid` (children first found, then theirs), from /proc.
std::vector<pid_t> Descendants(pid_t pid) {
  // One pass over /proc records each process under its parent, and the walk from `pid` then needs
  // no further reads.
  std::map<pid_t, std::vector<pid_t>> children;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Process folders have names of digits only; others, such as "meminfo", are passed over.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadText(entry.path() / "stat");
    // "pid (command) state ppid ...": the command may hold spaces and parentheses.
    const std::size_t close = stat.rfind(')');
    // A process that ended meanwhile gives an empty text, which has no parenthesis and is skipped
    // here.
    if (close == std::string::npos) continue;
    // For "12 (a) b) S 7 ..." the last parenthesis is the one before " S 7", so `state` becomes
    // "S" and `parent` 7.
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    children[parent].push_back(std::stoi(name));
  }
  std::vector<pid_t> found;
  std::vector<pid_t> queue = {pid};
  // Each process taken from the queue adds its own children, so grandchildren are reached at any
  // depth. `pid` itself is never put into `found`.
  while (!queue.empty()) {
    const pid_t next = queue.back();
    queue.pop_back();
    for (pid_t child : children[next]) {
      found.push_back(child);
      queue.push_back(child);
    }
  }
  return found;
}

// Kills `pid` with its process group and every process below it: the sessions of sshd and
// vsftpd leave the group (setsid).
void KillTree(pid_t& pid) {
  // Without a started process there is nothing to do. The check matters because kill() takes 0 and
  // -1 as whole sets of processes. KillGroup sets `pid` to -1, so a second call ends here.
  if (pid <= 0) return;
  // The descendants are collected while their parent still lives: once it is dead, the kernel
  // gives its children another parent and /proc no longer links them to `pid`.
  for (pid_t child : Descendants(pid)) kill(child, SIGKILL);
  KillGroup(pid);
}

std::vector<pid_t> ProcessesOf(uid_t uid) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (!line.starts_with("Uid:")) continue;
      std::istringstream ids(line.substr(4));
      uid_t real = 0;
      // The "Uid:" line lists several ids, the real one first, and only that one is compared.
      if (ids >> real && real == uid) found.push_back(std::stoi(name));
      break;
    }
  }
  return found;
}

// Ends the processes of a throwaway user (only such a user's: never uid 0 or a user of the
// machine) and removes him.
void RemoveUser(const std::string& name, uid_t uid) {
  // Up to 50 attempts with pauses of 100 ms, about five seconds and the commands' own time.
  // userdel refuses a user who still has processes, and killed ones need a moment to vanish, so
  // killing and removing are both repeated.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (uid != 0 && uid != static_cast<uid_t>(-1))
      for (pid_t pid : ProcessesOf(uid)) kill(pid, SIGKILL);
    // A failed userdel is also fine when the name is gone, for instance because another test
    // program removed the same abandoned user.
    if (RunProgram({"userdel", name}) == 0 || getpwnam(name.c_str()) == nullptr) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Users "nvftp<pid>x..." whose test program is gone: it crashed or was killed before it could
// remove them.
void RemoveAbandonedUsers() {
  // The users are gathered first and removed after endpwent(), because RemoveUser changes the user
  // database and looks names up in it, which would disturb the running getpwent() loop.
  std::vector<std::pair<std::string, uid_t>> abandoned;
  setpwent();
  while (const passwd* entry = getpwent()) {
    const std::string name = entry->pw_name;
    if (!name.starts_with(kUserPrefix)) continue;
    const std::size_t end = name.find('x', sizeof kUserPrefix - 1);
    if (end == std::string::npos || end == sizeof kUserPrefix - 1) continue;
    // In "nvftp4711x004210" the "x" is at 9, so the digits are the 4 characters from 5: "4711". A
    // name with nothing between prefix and "x" was skipped above.
    const std::string digits = name.substr(sizeof kUserPrefix - 1, end - (sizeof kUserPrefix - 1));
    if (digits.find_first_not_of("0123456789") != std::string::npos || entry->pw_uid == 0) continue;
    // Signal 0 delivers nothing and only asks whether the process exists. Only ESRCH counts as
    // gone; EPERM means that it lives under another user, so its throwaway user stays.
    if (kill(static_cast<pid_t>(std::stol(digits)), 0) != 0 && errno == ESRCH)
      abandoned.emplace_back(name, entry->pw_uid);
  }
  endpwent();
  for (const auto& [name, uid] : abandoned) RemoveUser(name, uid);
}

std::string RandomDigits(int count) {
  // The generator is seeded once per program and goes on from call to call. The digits are built
  // as text, so leading zeros stay and the length is always `count`.
  static std::mt19937_64 generator{std::random_device{}()};
  std::string digits;
  for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + generator() % 10);
  return digits;
}

}  // namespace

ThrowawayUser::~ThrowawayUser() {
  // The name is set only after useradd succeeded, so an object whose Create failed earlier removes
  // nobody.
  if (!name_.empty()) RemoveUser(name_, uid_);
}

std::string ThrowawayUser::Create(const fs::path& home) {
  if (geteuid() != 0) return "only root can make the server's system user";
  if (FindProgram("useradd").empty() || FindProgram("chpasswd").empty())
    return "useradd and chpasswd are missing";
  RemoveAbandonedUsers();
  // The process id lets a later run see whether the owner still lives, and the random digits keep
  // several users of one program apart.
  const std::string name = kUserPrefix + std::to_string(getpid()) + "x" + RandomDigits(6);
  // Tests beside this one add and remove users too: useradd may find the user files locked.
  int added = -1;
  // At most five tries with a second before each new one, so up to four seconds of waiting.
  for (int attempt = 0; attempt < 5 && added != 0; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    added = RunProgram({"useradd", "--no-create-home", "--home-dir", home.string(), "--shell",
                        "/bin/sh", "--user-group", name});
  }
  if (added != 0) return "useradd failed";
  // From here on the account exists. Setting the name before the remaining steps lets the
  // destructor remove the user even when one of them fails.
  name_ = name;
  const passwd* entry = getpwnam(name_.c_str());
  if (entry == nullptr) return "the new user has no password entry";
  // The entry lies in storage that the next lookup may overwrite, so both ids are copied at once.
  uid_ = entry->pw_uid;
  gid_ = entry->pw_gid;
  password_ = "Pass " + RandomDigits(8);
  // The password goes through a pipe and so does not show up in the process list, as an argument
  // would.
  std::FILE* chpasswd = popen("chpasswd", "w");
  if (chpasswd == nullptr) return "chpasswd did not start";
  std::fprintf(chpasswd, "%s:%s\n", name_.c_str(), password_.c_str());
  // Closing the pipe is what tells chpasswd that its input is complete. The result is its exit
  // status, so a refused password is noticed here.
  if (pclose(chpasswd) != 0) return "chpasswd failed";
  // The home was made by the test program, which is root, so without this the new user could not
  // write there.
  Own(home);
  return "";
}

// Gives `path` and, for a folder, everything below it to the throwaway user. lchown changes a
// symbolic link itself and not its target, so a link inside the folder does not pass ownership on
// to a file elsewhere. Failures are ignored.
void ThrowawayUser::Own(const fs::path& path) const {
  (void)lchown(path.c_str(), uid_, gid_);
  std::error_code error;
  if (!fs::is_directory(path, error)) return;
  for (const auto& entry : fs::recursive_directory_iterator(path, error))
    (void)lchown(entry.path().c_str(), uid_, gid_);
}

const char* RealServerName(RealServerKind kind) {
  switch (kind) {
    case RealServerKind::kPyftpdlib:
      return "pyftpdlib";
    case RealServerKind::kProftpd:
      return "proftpd";
    case RealServerKind::kVsftpd:
      return "vsftpd";
    case RealServerKind::kSshd:
      return "sshd";
  }
  return "";
}

RealServer::RealServer(RealServerKind kind, Transport transport)
    : kind_(kind), transport_(transport) {
  home_ = dir_.path() / "home";
  work_ = dir_.path() / "work";
  fs::create_directories(home_);
  fs::create_directories(work_);
  // A server that runs as the throwaway user must reach its home, the authorized keys and the
  // logs below this folder.
  fs::permissions(dir_.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  // Execute without read lets the server's user pass through to a path it knows, but not list the
  // folder.
  fs::permissions(work_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

// This runs before the members are destroyed, so the server and its sessions are dead when
// `system_user_` removes its account.
RealServer::~RealServer() { Kill(); }

std::string RealServer::Unavailable(RealServerKind kind, Transport transport) {
  if (transport == Transport::kFtps && FindProgram("openssl").empty())
    return "openssl is not installed";
  switch (kind) {
    case RealServerKind::kPyftpdlib:
      // The output is exactly "ok" only when the import succeeds in silence. Errors and warnings
      // are captured too, and either makes the text differ. With TLS the line imports "pyftpdlib,
      // OpenSSL".
      if (CommandOutput(std::string(kSystemPython) + " -c 'import pyftpdlib" +
                        (transport == Transport::kFtps ? ", OpenSSL" : "") + "' 2>&1 && echo ok") !=
          "ok")
        return "pyftpdlib (with python3-openssl for TLS) is not installed for " +
               std::string(kSystemPython);
      return "";
    case RealServerKind::kProftpd:
      return FtpTestServer::Unavailable(FtpServerKind::kProftpd);
    case RealServerKind::kVsftpd:
      if (geteuid() != 0) return "vsftpd logs in system users: only root can make one";
      if (FindVsftpd().empty()) return "vsftpd is not unpacked (scripts/install-deps.sh)";
      return "";
    case RealServerKind::kSshd:
      if (geteuid() != 0) return "sshd logs in system users: only root can make one";
      // sshd insists on being started by an absolute path, so the same fixed path is tested here
      // and used in StartSshd.
      if (access("/usr/sbin/sshd", X_OK) != 0 || FindProgram("ssh-keygen").empty())
        return "OpenSSH's server is not installed";
      return "";
  }
  return "";
}

std::string RealServer::Start() {
  // proftpd is run by an FtpTestServer. Its port, home and login are copied after the start, so
  // callers read them from this object as with the other servers.
  if (kind_ == RealServerKind::kProftpd) {
    proftpd_ = std::make_unique<FtpTestServer>(
        FtpServerKind::kProftpd, FtpServerOptions{.tls = transport_ == Transport::kFtps,
                                                  .sftp = transport_ == Transport::kSftp});
    if (std::string error = proftpd_->Start(); !error.empty()) return error;
    port_ = proftpd_->port();
    home_ = proftpd_->home();
    user_ = FtpTestServer::kUser;
    password_ = FtpTestServer::kPassword;
    public_key_sha256_ = proftpd_->public_key_sha256();
    if (transport_ == Transport::kSftp) {
      // Drops the seven characters "SHA256:", to store the same bare Base64 text as StartSshd
      // does.
      fingerprints_["ed25519"] = proftpd_->host_key_fingerprint().substr(7);
      const std::string& line = proftpd_->known_hosts_line();
      // Keeps what lies between the first space and the final line break. For "[h]:1 t k" and a
      // line break, the size is 10 and the space is at 5, so 3 characters from 6 remain: "t k".
      public_keys_["ed25519"] = line.substr(line.find(' ') + 1, line.size() - line.find(' ') - 2);
    }
    return "";
  }
  // The certificate comes before the server, whose arguments or configuration name its file.
  if (transport_ == Transport::kFtps) {
    if (std::string error = MakeCertificate(); !error.empty()) return error;
  }
  // pyftpdlib gets its user as an argument and needs no system account, so it leaves before the
  // part that requires root.
  if (kind_ == RealServerKind::kPyftpdlib) return StartPyftpdlib();
  system_user_ = std::make_unique<ThrowawayUser>();
  if (std::string error = system_user_->Create(home_); !error.empty()) return error;
  // The name must be known before StartSshd, which writes it into AllowUsers.
  user_ = system_user_->name();
  password_ = system_user_->password();
  return kind_ == RealServerKind::kVsftpd ? StartVsftpd() : StartSshd();
}

std::string RealServer::MakeCertificate() {
  // A throwaway self-signed certificate; its key's hash comes from openssl, not from the code
  // under test.
  const fs::path pem = work_ / "server.pem";
  // openssl writes the key to server.pem and the certificate to server.crt, which is then appended
  // to server.pem. That one file thus serves as both certificate and key. "made" is printed only
  // if every step succeeded.
  if (CommandOutput(
          "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout " +
          Quoted(pem) + " -out " + Quoted(work_ / "server.crt") + " 2>/dev/null && cat " +
          Quoted(work_ / "server.crt") + " >> " + Quoted(pem) + " && echo made") != "made")
    return "openssl could not make a certificate";
  public_key_sha256_ = CommandOutput("openssl x509 -in " + Quoted(work_ / "server.crt") +
                                     " -pubkey -noout | openssl pkey -pubin -outform DER | "
                                     "openssl dgst -sha256 -r | cut -c1-64");
  // A pipeline reports only the status of its last command, here cut, so an openssl failure shows
  // in the length instead: a SHA-256 of 32 bytes has 64 hexadecimal digits.
  if (public_key_sha256_.size() != 64) return "openssl could not hash the public key";
  return "";
}

std::string RealServer::StartPyftpdlib() {
  user_ = "backup";
  password_ = "Secret 42";
  port_ = UnusedPort();
  std::vector<std::string> args = {kSystemPython, TestScript("pyftpdlib_server.py"),
                                   "--port",      std::to_string(port_),
                                   "--home",      home_.string(),
                                   "--user",      user_,
                                   "--log",       (work_ / "commands.log").string()};
  if (transport_ == Transport::kFtps) {
    args.push_back("--tls");
    args.push_back((work_ / "server.pem").string());
  }
  // The password is passed in the environment, the user's name as an argument.
  return StartListening(args, {{"FTP_TEST_PASSWORD", password_}}, work_ / "server.out", port_,
                        pid_);
}

std::string RealServer::StartVsftpd() {
  const fs::path empty = work_ / "empty";
  fs::create_directories(empty);
  port_ = UnusedPort();
  // The login sees its home as "/", as with the other servers (chroot_local_user); vsftpd
  // refuses a home the user may write as its root unless allowed.
  std::string config =
      "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port_) +
      "\nbackground=NO\nanonymous_enable=NO\nlocal_enable=YES\n"
      "write_enable=YES\nlocal_umask=022\nchroot_local_user=YES\n"
      "allow_writeable_chroot=YES\nsecure_chroot_dir=" +
      empty.string() +
      "\nlog_ftp_protocol=YES\nxferlog_enable=YES\nxferlog_std_format=NO\n"
      "vsftpd_log_file=" +
      (work_ / "vsftpd.log").string() + "\n";
  // Both force options are set, so a client that logs in or transfers data without TLS is refused.
  if (transport_ == Transport::kFtps) {
    const std::string pem = (work_ / "server.pem").string();
    config += "ssl_enable=YES\nrsa_cert_file=" + pem + "\nrsa_private_key_file=" + pem +
              "\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\n";
  }
  const fs::path file = work_ / "vsftpd.conf";
  WriteText(file, config);
  return StartListening({FindVsftpd(), file.string()}, {}, work_ / "server.out", port_, pid_);
}

std::string RealServer::StartSshd() {
  // The folder of privilege separation that the service's start would make.
  std::error_code error;
  if (!fs::exists("/run/sshd", error)) {
    fs::create_directories("/run/sshd", error);
    fs::permissions("/run/sshd", fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
  }
  std::string host_keys;
  // A key of each type lets a test pin or list any one of them through HostText and
  // KnownHostsLine.
  for (const std::string type : {"rsa", "ecdsa", "ed25519"}) {
    const fs::path key = work_ / ("ssh_host_" + type + "_key");
    // The empty passphrase lets sshd load the key unattended, and input from /dev/null keeps
    // ssh-keygen from waiting for an answer.
    if (CommandOutput("ssh-keygen -q -t " + type + " -N '' -C '' -f " + Quoted(key) +
                      " </dev/null >/dev/null && echo made") != "made")
      return "ssh-keygen could not make the " + type + " host key";
    const std::string listed = CommandOutput("ssh-keygen -l -E sha256 -f " + Quoted(key) + ".pub");
    const std::size_t start = listed.find("SHA256:");
    if (start == std::string::npos) return "ssh-keygen could not show the " + type + " key";
    // In "256 SHA256:abc name" the mark starts at 4 and the next space is at 14, so the text from
    // 11 with 14 - 4 - 7 = 3 characters is "abc".
    fingerprints_[type] = listed.substr(start + 7, listed.find(' ', start) - start - 7);
    // Only the type and the Base64 key are kept, the two fields that follow the host in a
    // known_hosts line.
    const std::string pub = CommandOutput("cut -d' ' -f1,2 " + Quoted(key) + ".pub");
    if (pub.empty()) return "the " + type + " host key cannot be read";
    public_keys_[type] = pub;
    host_keys += "HostKey " + key.string() + "\n";
  }
  // The list starts empty. sshd reads it at each login, so keys that AuthorizeKey adds later count
  // without a restart.
  WriteText(work_ / "authorized_keys", "");
  port_ = UnusedPort();
  // `StrictModes no` keeps sshd from refusing the key list because of the owner or mode of the
  // folders above it. Forwarding must be allowed for RealProxy, which tunnels through this server.
  const std::string config =
      "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\n" + host_keys + "PidFile " +
      (work_ / "sshd.pid").string() +
      "\nUsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
      "PubkeyAuthentication yes\nAuthorizedKeysFile " +
      (work_ / "authorized_keys").string() + "\nStrictModes no\nAllowUsers " + user_ +
      "\nAllowTcpForwarding yes\nLogLevel VERBOSE\nSubsystem sftp internal-sftp -l VERBOSE\n";
  const fs::path file = work_ / "sshd_config";
  WriteText(file, config);
  // "-D" keeps sshd in the foreground under `pid_`, and "-e" sends its log to the error output,
  // which ends up in server.out for Log.
  return StartListening({"/usr/sbin/sshd", "-D", "-e", "-f", file.string()}, {},
                        work_ / "server.out", port_, pid_);
}

// Only one of the two has a process to end, and KillTree does nothing without one. `proftpd_` is
// kept, so Log still works afterwards.
void RealServer::Kill() {
  if (proftpd_) proftpd_->Kill();
  KillTree(pid_);
}

void RealServer::Own(const fs::path& path) const {
  // Without a system user, as with pyftpdlib and proftpd, the files keep their owner.
  if (system_user_) system_user_->Own(path);
}

void RealServer::AuthorizeKey(const std::string& public_key_line) const {
  // Appending keeps earlier keys. A line that already ends in a line break leaves an empty one
  // behind, which sshd skips.
  std::ofstream(work_ / "authorized_keys", std::ios::app) << public_key_line << "\n";
}

std::string RealServer::HostText(const std::string& key_type) const {
  switch (transport_) {
    case Transport::kFtp:
      return "127.0.0.1";
    case Transport::kFtps:
      return "ftps://127.0.0.1#sha256=" + public_key_sha256_;
    case Transport::kSftp:
      if (key_type.empty()) return "sftp://127.0.0.1";
      // A type without a stored fingerprint gives "#sha256=none", which matches no key.
      return "sftp://127.0.0.1#sha256=" +
             (fingerprints_.contains(key_type) ? fingerprints_.at(key_type) : "none");
  }
  return "";
}

std::string RealServer::KnownHostsLine(const std::string& key_type) const {
  const auto key = public_keys_.find(key_type);
  return "[127.0.0.1]:" + std::to_string(port_) + " " +
         (key == public_keys_.end() ? "none" : key->second) + "\n";
}

std::string RealServer::Log() const {
  if (proftpd_) {
    std::string text;
    // Commands is called without a minimum, so it returns what is there and does not wait for
    // more.
    for (const std::string& line : proftpd_->Commands()) text += line + "\n";
    return text;
  }
  switch (kind_) {
    case RealServerKind::kPyftpdlib:
      return ReadText(work_ / "commands.log") + ReadText(work_ / "server.out");
    case RealServerKind::kVsftpd:
      return ReadText(work_ / "vsftpd.log") + ReadText(work_ / "server.out");
    default:
      return ReadText(work_ / "server.out");
  }
}

RealProxy::RealProxy(RealProxyKind kind) : kind_(kind) {}

// The proxy's own process ends first; `sshd_`, through which ssh tunnels, is destroyed after this
// body.
RealProxy::~RealProxy() { KillTree(pid_); }

std::string RealProxy::Unavailable(RealProxyKind kind) {
  if (kind == RealProxyKind::kTinyproxy)
    return FindProgram("tinyproxy").empty() ? "tinyproxy is not installed" : "";
  if (FindProgram("ssh").empty()) return "OpenSSH's client is not installed";
  // The SOCKS proxy is an ssh client connected to a RealServer of its own, so everything sshd
  // needs, root included, is needed here too.
  return RealServer::Unavailable(RealServerKind::kSshd, Transport::kSftp);
}

std::string RealProxy::Start() {
  const fs::path log = dir_.path() / "proxy.log";
  if (kind_ == RealProxyKind::kTinyproxy) {
    port_ = UnusedPort();
    // No ConnectPort line: tunnels to every port, as FTP's data connections need.
    const fs::path config = dir_.path() / "tinyproxy.conf";
    WriteText(config, "Port " + std::to_string(port_) +
                          "\nListen 127.0.0.1\nTimeout 600\nMaxClients 100\nAllow 127.0.0.1\n"
                          "LogFile \"" +
                          log.string() + "\"\nLogLevel Connect\nBasicAuth " + kUser + " " +
                          kPassword + "\n");
    // "-d" keeps tinyproxy in the foreground, so that `pid_` is the proxy itself.
    return StartListening({FindProgram("tinyproxy"), "-d", "-c", config.string()}, {},
                          dir_.path() / "proxy.out", port_, pid_);
  }
  sshd_ = std::make_unique<RealServer>(RealServerKind::kSshd, Transport::kSftp);
  if (std::string error = sshd_->Start(); !error.empty()) return error;
  const fs::path key = dir_.path() / "client_key";
  if (CommandOutput("ssh-keygen -q -t ed25519 -N '' -C '' -f " + Quoted(key) +
                    " </dev/null >/dev/null && echo made") != "made")
    return "ssh-keygen could not make the client key";
  // The key must be authorized before ssh starts, because the client logs in with it at once and
  // has no other way.
  sshd_->AuthorizeKey(ReadText(key.string() + ".pub"));
  const fs::path known_hosts = dir_.path() / "known_hosts";
  // The client gets just this one host key and checks strictly, so it connects only to the sshd
  // started above.
  WriteText(known_hosts, sshd_->KnownHostsLine("ed25519"));
  port_ = UnusedPort();
  // "-D" opens the SOCKS port and "-N" runs no remote command. BatchMode makes ssh fail instead of
  // asking, and ExitOnForwardFailure ends it when the port is taken. ssh opens the port only after
  // the login, so waiting for it covers the login too. The /dev/null files keep the machine's own
  // ssh settings out.
  return StartListening({FindProgram("ssh"),
                         "-F",
                         "/dev/null",
                         "-N",
                         "-D",
                         "127.0.0.1:" + std::to_string(port_),
                         "-p",
                         std::to_string(sshd_->port()),
                         "-i",
                         key.string(),
                         "-o",
                         "IdentitiesOnly=yes",
                         "-o",
                         "BatchMode=yes",
                         "-o",
                         "StrictHostKeyChecking=yes",
                         "-o",
                         "UserKnownHostsFile=" + known_hosts.string(),
                         "-o",
                         "GlobalKnownHostsFile=/dev/null",
                         "-o",
                         "ExitOnForwardFailure=yes",
                         "-v",
                         "-E",
                         log.string(),
                         sshd_->user() + "@127.0.0.1"},
                        {}, dir_.path() / "proxy.out", port_, pid_);
}

std::string RealProxy::HostText() const {
  // A bare address stands for the HTTP proxy, while SOCKS needs its scheme. The port is not part
  // of the text.
  return kind_ == RealProxyKind::kTinyproxy ? "127.0.0.1" : "socks5://127.0.0.1";
}

std::string RealProxy::Log() const {
  // Either file may not exist yet and then adds nothing, so this can be called after a failed
  // start.
  return ReadText(dir_.path() / "proxy.log") + ReadText(dir_.path() / "proxy.out");
}

}  // namespace nv::test
