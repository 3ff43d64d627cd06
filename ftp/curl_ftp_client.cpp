// SPDX-License-Identifier: GPL-3.0-or-later
#include "ftp/curl_ftp_client.h"

#include <crypto++/base64.h>
#include <crypto++/filters.h>
#include <crypto++/sha.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "ftp/certificate_key.h"
#include "ftp/ftp_address.h"
#include "ftp/known_hosts.h"
#include "ftp/name_list.h"
#include "ftp/sftp_paths.h"
#include "platform/file_system.h"
#include "platform/sockets.h"
#include "platform/target_folder.h"

namespace nv {

namespace {

using SteadyClock = std::chrono::steady_clock;

// curl_multi_poll returns at the latest after this, so the pump's interval is kept even while
// the server says nothing.
constexpr int kPollMs = 50;
constexpr auto kPumpInterval = std::chrono::milliseconds(100);
// An SSH handshake that shows no host key after this long has its server's first words looked
// at, for which the look waits this long.
constexpr auto kHandshakeLookAfter = std::chrono::seconds(2);
constexpr auto kGreetingWait = std::chrono::milliseconds(2000);
// Waiting for the reply to QUIT is not worth more than this.
constexpr long kQuitReplyLimitSeconds = 1;
// The reply of a server whose upload failed is read from its control connection when it has come
// within this time.
constexpr int kPartingReplyWaitMs = 300;
constexpr std::size_t kPartingReplyMaxBytes = 4096;
// A download of unknown size stops before it leaves less than this free on the local disk, and
// looks at the free space after every so many bytes.
constexpr std::int64_t kFreeSpaceMargin = std::int64_t{64} << 20;
constexpr std::int64_t kFreeSpaceCheckBytes = std::int64_t{1} << 20;
// The most a list of names may hold.
constexpr std::size_t kListingMaxNames = 100'000;
constexpr std::size_t kListingMaxBytes = std::size_t{64} << 20;
// libcurl drops connections idle for longer than two minutes by default; ours is kept until the
// server or the job closes it.
constexpr long kConnectionMaxAgeSeconds = 10L * 365 * 24 * 3600;

constexpr char kLostConnection[] = "The connection to the FTP server was lost.";
constexpr char kNotConnected[] = "Not connected.";
constexpr char kBusy[] = "The FTP client is busy.";
constexpr char kAborted[] = "Transfer aborted.";
constexpr char kActiveThroughProxy[] =
    "Active mode cannot go through a proxy: check \"Passive mode\" or uncheck \"Use Proxy\".";
// An upload is stored under its name and this, and renamed when it is complete; "*.bck" does not
// match it.
constexpr char kPartialUploadSuffix[] = ".nvpart";
constexpr char kActiveFtps[] =
    "An ftps:// server cannot be used in active mode: check \"Passive mode\".";
constexpr std::string_view kSocks5Prefix = "socks5://";
constexpr std::string_view kHttpPrefix = "http://";
// Archives hold private data: a new one on an SFTP server is for its owner alone.
constexpr long kNewSftpFilePermissions = 0600;

struct Reply {
  int code = 0;
  std::string text;
};

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A name or folder goes into a command line as it is, so it must not end the line early.
bool FitsOnCommandLine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string Replace(std::string text, std::string_view what, std::string_view with) {
  if (what.empty()) return text;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// The list of known SSH hosts of the user running the program, where ssh keeps it; it is read,
// never written. Without a home there is none, and nothing is trusted.
std::string KnownHostsPath() {
  for (const char* variable : {"HOME", "USERPROFILE"})
    if (const char* home = std::getenv(variable); home && *home)
      return std::string(home) + "/.ssh/known_hosts";
  return {};
}

std::string Sha256(const std::string& bytes) {
  std::string digest;
  CryptoPP::SHA256 hash;
  CryptoPP::StringSource(bytes, true,
                         new CryptoPP::HashFilter(hash, new CryptoPP::StringSink(digest)));
  return digest;
}

// The text of the user's known_hosts, empty when there is none; a file of keys is small, and
// more than this of it is not read.
std::string ReadSmallFile(const std::string& path) {
  constexpr std::size_t kMaxBytes = std::size_t{4} << 20;
  std::string text;
  auto file = File::OpenReadOwnLinks(path);
  if (!file) return text;
  char buffer[16384];
  while (text.size() < kMaxBytes) {
    auto got = file->Read(buffer, sizeof buffer);
    if (!got || *got == 0) break;
    text.append(buffer, *got);
  }
  return text;
}

// The folder part of a local path ("." when there is none) and the name after it.
std::pair<std::string, std::string> SplitLocalPath(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

class CurlFtpClient::Impl {
 public:
  Impl(MessagePump pump, std::chrono::seconds silence_limit)
      : pump_(std::move(pump)), silence_limit_(silence_limit) {
    static const bool kInitialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)kInitialised;
    easy_.reset(curl_easy_init());
    multi_.reset(curl_multi_init());
  }

  ~Impl() {
    Disconnect();
    Detach();
    // The handles close their connections while every member is still there.
    multi_.reset();
    easy_.reset();
    if (!key_type_file_.empty()) (void)RemoveFile(key_type_file_);
  }

  FtpLogin pending_login_;
  FtpProxySettings proxy_;
  FtpWorkEvents events_;

  Result<void> Connect() {
    if (busy_) return MakeError(kBusy);
    session_open_ = false;
    folder_path_.clear();
    sftp_folder_.clear();
    login_ = pending_login_;
    renames_refused_ = false;
    proxy_in_use_ = proxy_;
    auto address = ParseFtpHost(login_.host);
    if (!address) return MakeError(address.error());
    address_ = std::move(*address);
    // SSH has no data connections, so it goes through a proxy in either mode.
    if (proxy_in_use_.use && !login_.passive && !Sftp()) return MakeError(kActiveThroughProxy);
    // libcurl cannot protect a data connection that the server opens: it would fail after the
    // login, leaving an empty file behind.
    if (address_.transport == FtpTransport::kFtps && !login_.passive) return MakeError(kActiveFtps);
    tls_key_sha256_ = address_.key_sha256;
    // The connection's own failures are explained below; a refused login names the user.
    step_ = {"The server refused the login of " + login_.username, ""};
    auto run = Sftp() ? OpenSshConnection() : OpenConnection();
    // A pin may be the certificate's own fingerprint: the connection is then made again pinned
    // to the public key of the certificate that has it.
    if (!run && address_.transport == FtpTransport::kFtps && !address_.key_sha256.empty() &&
        last_code_ == CURLE_SSL_PINNEDPUBKEYNOTMATCH) {
      const ServerCertificate shown = ShownCertificate();
      if (!shown.key_sha256.empty() && shown.certificate_sha256 == address_.key_sha256) {
        tls_key_sha256_ = shown.key_sha256;
        run = OpenConnection();
      }
    }
    if (!run) {
      if (Sftp()) return MakeError(SftpConnectFailure(run.error()));
      // Not a word from the FTP server: the proxy refused or could not reach it.
      if (proxy_in_use_.use && replies_.empty())
        return MakeError("The FTP server could not be reached through the proxy " +
                         proxy_in_use_.host + " (" + run.error() + ").");
      if (address_.transport == FtpTransport::kFtps)
        if (auto refusal = TlsRefusal(run.error())) return MakeError(*refusal);
      return run;
    }
    session_open_ = true;
    return {};
  }

  // A server holds keys of several types and shows the one the client prefers, which libcurl
  // takes from its known_hosts file. The types the check can trust are asked for in turn (those
  // known_hosts holds for the server, or every type for a pin) until the server shows a trusted
  // key, or has shown all it has.
  Result<void> OpenSshConnection() {
    if (auto prepared = PrepareHostKeyCheck(); !prepared) return prepared;
    refused_keys_.clear();
    Result<void> run;
    for (const std::string& type : key_types_) {
      if (auto forced = AskForKeyType(type); !forced) return forced;
      greeting_probe_ = true;
      run = OpenConnection();
      greeting_probe_ = false;
      if (run || host_key_ == HostKey::kTrusted) break;
      const bool refused = last_code_ == CURLE_PEER_FAILED_VERIFICATION;
      // A server without a key of the type asked for ends the handshake before showing one.
      const bool type_missing = host_key_ == HostKey::kNotSeen &&
                                (last_code_ == CURLE_FAILED_INIT || last_code_ == CURLE_SSH);
      if (!refused && !type_missing) break;
    }
    return run;
  }

  // Reads the keys known_hosts holds for the server, and makes the client's own file that tells
  // libcurl which type to ask for.
  Result<void> PrepareHostKeyCheck() {
    known_hosts_ = KnownHostsPath();
    if (known_hosts_.empty())
      return MakeError(
          "The host key of the SFTP server cannot be checked: there is no home folder with "
          ".ssh/known_hosts.");
    known_keys_ = KnownHostKeys(ReadSmallFile(known_hosts_), address_.host, login_.port);
    // RSA is never asked for: libssh2 1.10 knows only its SHA-1 signatures, which OpenSSH
    // servers refuse, and asking for them trips its own memory handling. Last, nothing is asked
    // for: the server shows the key it prefers (an old server without other keys its RSA key),
    // which a refusal names.
    key_types_.clear();
    if (!address_.key_sha256.empty()) {
      key_types_ = {"ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
                    "ecdsa-sha2-nistp521"};
    } else {
      for (const KnownHostKey& key : known_keys_)
        if (!key.revoked && key.type != "ssh-rsa" && key.type != "ssh-dss" &&
            std::find(key_types_.begin(), key_types_.end(), key.type) == key_types_.end())
          key_types_.push_back(key.type);
    }
    key_types_.push_back("");
    if (key_type_file_.empty()) {
      auto created = CreateUniqueTempFile("nv-ssh-key-type-");
      if (!created) return MakeError(created.error());
      key_type_file_ = *created;
    }
    return {};
  }

  // One line for the server in the file libcurl reads: it then asks the server for a key of that
  // type. The key itself is a stand-in; OnHostKey decides what is trusted.
  Result<void> AskForKeyType(const std::string& type) {
    auto file = File::Create(key_type_file_);
    if (!file) return MakeError(file.error());
    if (type.empty()) return {};
    std::string blob = {0, 0, 0, static_cast<char>(type.size())};
    blob += type + std::string(4, '\0') + std::string(1, '\x20') + std::string(32, '\0');
    std::string base64;
    CryptoPP::StringSource(blob, true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(base64), false));
    const std::string name = login_.port == 22
                                 ? address_.host
                                 : "[" + address_.host + "]:" + std::to_string(login_.port);
    const std::string line = name + " " + type + " " + base64 + "\n";
    return file->Write(line.data(), line.size());
  }

  // A new connection and the login, in the folder the server gives.
  Result<void> OpenConnection() {
    if (auto setup = Setup(""); !setup) return setup;
    curl_easy_setopt(easy_.get(), CURLOPT_NOBODY, 1L);
    // A connection of an earlier session must not stand in for the login.
    curl_easy_setopt(easy_.get(), CURLOPT_FRESH_CONNECT, 1L);
    return Run(/*greeting_expected=*/true);
  }

  bool Connected() {
    if (!session_open_ || !attached_) return false;
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(easy_.get(), CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
        socket == CURL_SOCKET_BAD)
      return false;
    // Between calls the server has nothing to say: a readable control connection has been
    // closed by it (or is about to be, after a time-out reply).
    curl_waitfd wait{socket, CURL_WAIT_POLLIN, 0};
    int ready = 0;
    if (curl_multi_wait(multi_.get(), &wait, 1, 0, &ready) != CURLM_OK) return false;
    return (wait.revents & CURL_WAIT_POLLIN) == 0;
  }

  Result<void> ChangeDir(const std::string& folder) {
    Begin("to enter the folder " + folder);
    if (Sftp()) return SftpChangeDir(folder);
    auto reply = RawCommand("CWD " + folder, folder);
    if (!reply) return MakeError(reply.error());
    if (reply->code != 200 && reply->code != 250) return MakeError(Refusal(*reply));
    if (folder.starts_with('/')) folder_path_.clear();
    folder_path_.push_back(folder);
    return {};
  }

  Result<void> Delete(const std::string& name) {
    Begin("to delete " + name);
    return DeleteFile(name);
  }

  Result<void> DeleteFile(const std::string& name) {
    if (Sftp()) return SftpDelete(name);
    auto reply = RawCommand("DELE " + name, name);
    if (!reply) return MakeError(reply.error());
    if (reply->code != 250) return MakeError(Refusal(*reply));
    return {};
  }

  std::int32_t Size(const std::string& name) {
    step_ = {};
    announced_name_ = name;
    announced_size_ = -1;
    if (!FitsOnCommandLine(name) || !Ready()) return -1;
    if (!Setup(name)) return -1;
    // A request for the file without its body is "SIZE name" (after "TYPE I" when the type is
    // another), and a reply other than 213 leaves the length unknown.
    curl_easy_setopt(easy_.get(), CURLOPT_NOBODY, 1L);
    if (!Run(false)) return -1;
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length < 0)
      return -1;
    announced_size_ = length;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(length));
  }

  Result<std::vector<std::string>> List(const std::string& mask) {
    if (!FitsOnCommandLine(mask)) return MakeError("Invalid name: " + mask);
    Begin("to list the folder " + FolderShown());
    // SFTP knows no patterns: the folder's names come, and the mask is matched here.
    if (Sftp()) {
      auto listing = NameList(std::nullopt);
      if (!listing) return MakeError(listing.error());
      return MatchingNames(*listing, mask);
    }
    auto listing = NameList(mask);
    if (listing) {
      std::vector<std::string> names = NameListLines(*listing);
      if (!names.empty()) return names;
    }
    // Not every server expands a pattern: some refuse it, some list nothing for it. Their list
    // of the whole folder is matched here instead; only a refusal by the server leads there.
    if (!listing && (aborted_ || !refused_)) return MakeError(listing.error());
    auto folder = NameList(std::nullopt);
    if (!folder) return MakeError(folder.error());
    return MatchingNames(*folder, mask);
  }

  // The archive goes to a temporary name and becomes `remote_name` only when the server has all
  // of it, so a failed upload never leaves a part where a restore would take it for an archive,
  // nor replaces an older one of that name. A server that renames nothing gets the file under
  // its name at once, as it always did.
  Result<void> Put(const std::string& local_path, const std::string& remote_name) {
    if (!FitsOnCommandLine(remote_name)) return MakeError("Invalid name: " + remote_name);
    Begin("to store " + remote_name);
    if (renames_refused_) return Store(local_path, remote_name);
    const std::string partial = remote_name + kPartialUploadSuffix;
    if (auto stored = Store(local_path, partial); !stored || aborted_) return stored;
    auto renamed = Rename(partial, remote_name);
    if (!renamed && !rename_source_refused_) {
      // Some servers rename nothing onto an existing file; the new archive is whole by now.
      if (DeleteFile(remote_name)) renamed = Rename(partial, remote_name);
    }
    if (renamed) return {};
    // A server that renames nothing (or not for this user) gets the archive under its name.
    renames_refused_ = true;
    RemoveQuietly(partial);
    Begin("to store " + remote_name);
    return Store(local_path, remote_name);
  }

  // "STOR remote_name" with the bytes of the local file. A failed or stopped upload removes what
  // reached the server, where the server still answers.
  Result<void> Store(const std::string& local_path, const std::string& remote_name) {
    auto file = File::OpenRead(local_path);
    if (!file) return MakeError(file.error());
    auto size = file->Size();
    if (!size) return MakeError(size.error());
    if (auto ready = Ready(); !ready) return ready;
    if (auto setup = Setup(remote_name); !setup) return setup;
    source_ = [this, &file](char* buffer, std::size_t capacity) -> std::size_t {
      auto got = file->Read(buffer, capacity);
      if (got) return *got;
      local_error_ = got.error();
      return CURL_READFUNC_ABORT;
    };
    curl_easy_setopt(easy_.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy_.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(*size));
    if (events_.work_begin)
      events_.work_begin(static_cast<std::int32_t>(static_cast<std::uint32_t>(*size)));
    transfer_ = Transfer::kUpload;
    auto run = Run(false);
    const bool aborted = aborted_;
    // A silent server would only make the user wait once more.
    if ((aborted || !run) && last_code_ != CURLE_OPERATION_TIMEDOUT) RemoveQuietly(remote_name);
    aborted_ = aborted;
    if (aborted) return {};
    return run;
  }

  // "RNFR from" and "RNTO to" (SFTP "rename").
  Result<void> Rename(const std::string& from, const std::string& to) {
    rename_source_refused_ = false;
    if (Sftp()) {
      if (auto ready = Ready(); !ready) return ready;
      if (auto setup = Setup(""); !setup) return setup;
      std::unique_ptr<curl_slist, ListDeleter> quote(curl_slist_append(
          nullptr,
          ("rename " + SftpQuotedPath(sftp_folder_, from) + " " + SftpQuotedPath(sftp_folder_, to))
              .c_str()));
      curl_easy_setopt(easy_.get(), CURLOPT_QUOTE, quote.get());
      curl_easy_setopt(easy_.get(), CURLOPT_NOBODY, 1L);
      return Run(false);
    }
    auto source = RawCommand("RNFR " + from, from);
    if (!source) return MakeError(source.error());
    if (source->code != 350) {
      // The file cannot be renamed at all, whatever the target.
      rename_source_refused_ = true;
      return MakeError(Refusal(*source));
    }
    auto target = RawCommand("RNTO " + to, to);
    if (!target) return MakeError(target.error());
    if (target->code != 250) return MakeError(Refusal(*target));
    return {};
  }

  // Deletes a file the client left, keeping the message of the call that failed.
  void RemoveQuietly(const std::string& name) {
    const Step step = step_;
    const CURLcode code = last_code_;
    step_ = {};
    (void)DeleteFile(name);
    step_ = step;
    last_code_ = code;
  }

  Result<void> Get(const std::string& remote_name, const std::string& local_path) {
    if (!FitsOnCommandLine(remote_name)) return MakeError("Invalid name: " + remote_name);
    Begin("to send " + remote_name, "download " + remote_name);
    if (auto ready = Ready(); !ready) return ready;
    if (PathExists(local_path))
      if (auto removed = RemoveFile(local_path); !removed) return removed;
    const auto [folder_path, name] = SplitLocalPath(local_path);
    auto folder = TargetFolder::Open(folder_path, false);
    if (!folder) return MakeError(folder.error());
    // The bytes go to a temporary file beside the target, which becomes the target only when
    // the server has confirmed the end of the transfer; dropping it removes it.
    folder->RemoveStalePartialFiles();  // of downloads that were killed
    auto target = folder->NewFile(name);
    if (!target) return MakeError(target.error());
    if (auto setup = Setup(remote_name); !setup) return setup;
    // A server decides how long a download runs: it is bounded by the size the server announced
    // for the file, else by the free space it leaves on the local disk.
    const std::int64_t announced = announced_name_ == remote_name ? announced_size_ : -1;
    std::int64_t received = 0;
    std::int64_t space_checked_at = -kFreeSpaceCheckBytes;
    sink_ = [&](const char* data, std::size_t size) -> std::size_t {
      received += static_cast<std::int64_t>(size);
      if (announced >= 0 && received > announced) {
        local_error_ = "The server sent more than the " + std::to_string(announced) +
                       " bytes it announced for " + remote_name;
        return 0;
      }
      if (announced < 0 && received - space_checked_at >= kFreeSpaceCheckBytes) {
        space_checked_at = received;
        const auto free = FreeSpace(target->file());
        if (free && *free - static_cast<std::int64_t>(size) < kFreeSpaceMargin) {
          local_error_ = "Download of " + remote_name + " stopped: the server announced no size, " +
                         "and the disk of " + local_path + " was down to its last " +
                         std::to_string(kFreeSpaceMargin >> 20) + " MiB";
          return 0;
        }
      }
      if (auto written = target->file().Write(data, size); !written) {
        local_error_ = written.error();
        return 0;
      }
      return size;
    };
    // The size is the business of Size(); without this libcurl would ask for it again.
    curl_easy_setopt(easy_.get(), CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    if (events_.work_begin) events_.work_begin(0);
    transfer_ = Transfer::kDownload;
    auto run = Run(false);
    if (aborted_ || !run) return aborted_ ? Result<void>() : run;
    return target->CommitAsIs();
  }

  void Abort() {
    if (transfer_ != Transfer::kNone) abort_pending_ = true;
  }

  void Disconnect() {
    if (busy_ || !session_open_) return;
    const bool open = Connected();
    session_open_ = false;
    folder_path_.clear();
    sftp_folder_.clear();
    if (!open || !Setup("")) return;
    // Closing the connection after the request makes libcurl send QUIT and wait for its reply.
    curl_easy_setopt(easy_.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy_.get(), CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy_.get(), CURLOPT_SERVER_RESPONSE_TIMEOUT, kQuitReplyLimitSeconds);
    (void)Run(false);
  }

 private:
  enum class Transfer { kNone, kUpload, kDownload, kList };
  // What the host key check of the running request found.
  enum class HostKey { kNotSeen, kTrusted, kUnknown, kChanged, kPinMismatch };

  // Before each call: when libcurl has to replace a lost connection, it does so here, with a
  // request that sends nothing on a live connection, and the folder is entered again before the
  // call's own commands go out.
  Result<void> Ready() {
    if (busy_) return MakeError(kBusy);
    if (!session_open_) return MakeError(kNotConnected);
    // Every SFTP request names its file from the home, so a new connection needs nothing more.
    if (Sftp()) return {};
    if (auto setup = Setup(""); !setup) return setup;
    curl_easy_setopt(easy_.get(), CURLOPT_NOBODY, 1L);
    if (auto run = Run(true); !run) return run;
    long connects = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_NUM_CONNECTS, &connects);
    if (connects == 0 || folder_path_.empty()) return {};
    if (auto setup = Setup(""); !setup) return setup;
    // Without the "*" a refusal ends the request, so nothing runs in the wrong folder.
    std::unique_ptr<curl_slist, ListDeleter> quote;
    for (const std::string& folder : folder_path_)
      quote.reset(curl_slist_append(quote.release(), ("CWD " + folder).c_str()));
    curl_easy_setopt(easy_.get(), CURLOPT_QUOTE, quote.get());
    curl_easy_setopt(easy_.get(), CURLOPT_NOBODY, 1L);
    return Run(false);
  }

  bool Sftp() const { return address_.transport == FtpTransport::kSftp; }

  // The server's list of names in the current folder ("NLST" and `argument`), as it sent it. A
  // refusal by the server sets refused_.
  Result<std::string> NameList(const std::optional<std::string>& argument) {
    refused_ = false;
    if (auto ready = Ready(); !ready) return MakeError(ready.error());
    if (auto setup = Setup(""); !setup) return MakeError(setup.error());
    // The server decides how long its list runs: it is cut off at a bound no real backup
    // folder comes near.
    std::string listing;
    std::size_t lines = 0;
    sink_ = [this, &listing, &lines](const char* data, std::size_t size) -> std::size_t {
      lines += static_cast<std::size_t>(std::count(data, data + size, '\n'));
      if (listing.size() + size > kListingMaxBytes || lines > kListingMaxNames) {
        local_error_ = "The server's list of names was cut off at " +
                       std::to_string(kListingMaxNames) + " names or " +
                       std::to_string(kListingMaxBytes >> 20) + " MiB.";
        return 0;
      }
      listing.append(data, size);
      return size;
    };
    const std::string command = argument ? "NLST " + *argument : "NLST";
    curl_easy_setopt(easy_.get(), CURLOPT_DIRLISTONLY, 1L);
    if (!Sftp()) curl_easy_setopt(easy_.get(), CURLOPT_CUSTOMREQUEST, command.c_str());
    transfer_ = Transfer::kList;
    auto run = Run(false);
    if (aborted_) return MakeError(kAborted);
    const bool error_reply = !Sftp() && !replies_.empty() && replies_.back().code >= 400;
    if (!run || error_reply) {
      refused_ = error_reply && local_error_.empty();
      return MakeError(error_reply && run ? Refusal(replies_.back()) : run.error());
    }
    return listing;
  }

  // A folder is entered when it can be listed.
  Result<void> SftpChangeDir(const std::string& folder) {
    if (!FitsOnCommandLine(folder)) return MakeError("Invalid name: " + folder);
    if (auto ready = Ready(); !ready) return ready;
    const std::string target = EnterSftpFolder(sftp_folder_, folder);
    if (auto setup = Setup("", target); !setup) return setup;
    curl_easy_setopt(easy_.get(), CURLOPT_DIRLISTONLY, 1L);
    sink_ = [](const char*, std::size_t size) { return size; };
    if (auto run = Run(false); !run) return run;
    sftp_folder_ = target;
    return {};
  }

  Result<void> SftpDelete(const std::string& name) {
    if (!FitsOnCommandLine(name)) return MakeError("Invalid name: " + name);
    if (auto ready = Ready(); !ready) return ready;
    if (auto setup = Setup(""); !setup) return setup;
    std::unique_ptr<curl_slist, ListDeleter> quote(
        curl_slist_append(nullptr, ("rm " + SftpQuotedPath(sftp_folder_, name)).c_str()));
    curl_easy_setopt(easy_.get(), CURLOPT_QUOTE, quote.get());
    curl_easy_setopt(easy_.get(), CURLOPT_NOBODY, 1L);
    return Run(false);
  }

  // Why an SFTP login did not happen. The host key is checked before the password goes out;
  // a key that is not trusted ends the connection there.
  std::string SftpConnectFailure(const std::string& failure) {
    if (!local_error_.empty()) return failure;
    // Port 21 left as it was for FTP is the likeliest reason of any failure here.
    const std::string hint = login_.port == 21 ? " The port is 21, FTP's; SFTP servers usually "
                                                 "listen on port 22."
                                               : "";
    return SftpFailureWithoutHint(failure) + hint;
  }

  std::string SftpFailureWithoutHint(const std::string& failure) {
    if (!refused_keys_.empty()) {
      // A key known_hosts holds another of is the news; else the first key shown.
      const auto changed =
          std::find_if(refused_keys_.begin(), refused_keys_.end(),
                       [](const RefusedKey& key) { return key.state == HostKey::kChanged; });
      const RefusedKey& key = changed != refused_keys_.end() ? *changed : refused_keys_.front();
      const std::string fingerprint = SshFingerprint(key.sha256);
      const std::string pin = PinnedFtpHost(address_, key.sha256);
      switch (key.state) {
        case HostKey::kPinMismatch: {
          std::string fingerprints;
          for (const RefusedKey& shown : refused_keys_)
            fingerprints += (fingerprints.empty() ? "" : ", ") + SshFingerprint(shown.sha256);
          return "No host key of the SFTP server (" + fingerprints +
                 ") matches the pinned SHA-256; the login was not sent. The server may have new "
                 "keys, or another machine may be answering in its place. The key it shows now "
                 "would be pinned by: " +
                 pin;
        }
        case HostKey::kChanged:
          return "The host key of the SFTP server (" + fingerprint + ") is not the one " +
                 known_hosts_ +
                 " holds for it; the login was not sent. The server may have a new key, or "
                 "another machine may be answering in its place. If its administrator confirms "
                 "the new fingerprint, enter this as the FTP host: " +
                 pin;
        default:
          return "The host key of the SFTP server is not known (" + fingerprint +
                 "); the login was not sent. If you trust this server, compare the fingerprint "
                 "with the one its administrator gives you and, when they match, enter this as "
                 "the FTP host: " +
                 pin + " (or add the key to " + known_hosts_ + ").";
      }
    }
    if (last_code_ == CURLE_PEER_FAILED_VERIFICATION)
      return "The host key of the SFTP server could not be checked (" + failure +
             "); the login was not sent.";
    // Not a word from the SSH server: the proxy refused or could not reach it.
    if (proxy_in_use_.use && host_key_ == HostKey::kNotSeen)
      return "The SFTP server could not be reached through the proxy " + proxy_in_use_.host + " (" +
             failure + ").";
    if (last_code_ == CURLE_LOGIN_DENIED)
      return "The SFTP server refused the login (" + failure + ").";
    return failure;
  }

  // Why an encrypted login did not happen, or nothing when it failed for another reason. libcurl
  // sends the login only over a connection it has checked, so these failures kept it back.
  std::optional<std::string> TlsRefusal(const std::string& failure) {
    if (last_code_ == CURLE_SSL_PINNEDPUBKEYNOTMATCH) {
      const ServerCertificate shown = ShownCertificate();
      std::string message =
          "The certificate of the FTP server matches the pinned SHA-256 neither as its "
          "fingerprint nor as the hash of its public key; the login was not sent. The server "
          "may have a new certificate, or another machine may be answering in its place.";
      if (!shown.key_sha256.empty())
        message += " It shows the certificate SHA-256 fingerprint " +
                   CertificateFingerprint(shown.certificate_sha256) +
                   " and the public key SHA-256 " + HexDigits(shown.key_sha256) +
                   "; this would pin it: " + PinnedFtpHost(address_, shown.key_sha256);
      return message;
    }
    if (last_code_ == CURLE_PEER_FAILED_VERIFICATION) {
      const ServerCertificate shown = ProbeServerCertificate();
      std::string message = "The certificate of the FTP server is not trusted (" + failure +
                            "); the login was not sent.";
      if (!shown.key_sha256.empty())
        message += " If you trust this server, compare its certificate's SHA-256 fingerprint (" +
                   CertificateFingerprint(shown.certificate_sha256) +
                   ") with the one its administrator gives you and, when they match, enter this "
                   "as the FTP host: " +
                   PinnedFtpHost(address_, shown.key_sha256);
      return message;
    }
    if (last_code_ == CURLE_USE_SSL_FAILED || last_code_ == CURLE_SSL_CONNECT_ERROR)
      return "The encrypted connection to the FTP server failed (" + failure +
             "); the login was not sent.";
    return std::nullopt;
  }

  struct ServerCertificate {
    std::string certificate_sha256;
    std::string key_sha256;
  };

  // The SHA-256 of the certificate the server showed on the last connection and of its public
  // key; empty when it showed none.
  ServerCertificate ShownCertificate() {
    curl_certinfo* info = nullptr;
    if (curl_easy_getinfo(easy_.get(), CURLINFO_CERTINFO, &info) != CURLE_OK || !info ||
        info->num_of_certs < 1)
      return {};
    for (const curl_slist* field = info->certinfo[0]; field; field = field->next)
      if (std::string_view(field->data).starts_with("Cert:"))
        return {CertificateSha256OfPem(field->data), PublicKeySha256OfPem(field->data)};
    return {};
  }

  // Connects once more without trusting anybody, pinned to a key no server has: libcurl then
  // shows the certificate and ends the connection before any command of ours but AUTH TLS.
  ServerCertificate ProbeServerCertificate() {
    if (!Setup("")) return {};
    curl_easy_setopt(easy_.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy_.get(), CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy_.get(), CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy_.get(), CURLOPT_SSL_VERIFYHOST, 0L);
    // Should the pin ever let it through, the user's login is not what it would send.
    curl_easy_setopt(easy_.get(), CURLOPT_USERNAME, "");
    curl_easy_setopt(easy_.get(), CURLOPT_PASSWORD, "");
    const std::string impossible = CurlKeyPin(std::string(32, '\0'));
    if (curl_easy_setopt(easy_.get(), CURLOPT_PINNEDPUBLICKEY, impossible.c_str()) != CURLE_OK)
      return {};
    (void)Run(true);
    return last_code_ == CURLE_SSL_PINNEDPUBKEYNOTMATCH ? ShownCertificate() : ServerCertificate();
  }

  // Sends one command on the control connection; a refusal keeps the connection.
  Result<Reply> RawCommand(const std::string& command, const std::string& argument) {
    if (!FitsOnCommandLine(argument)) return MakeError("Invalid name: " + argument);
    if (auto ready = Ready(); !ready) return MakeError(ready.error());
    if (auto setup = Setup(""); !setup) return MakeError(setup.error());
    std::unique_ptr<curl_slist, ListDeleter> quote(
        curl_slist_append(nullptr, ("*" + command).c_str()));
    curl_easy_setopt(easy_.get(), CURLOPT_QUOTE, quote.get());
    curl_easy_setopt(easy_.get(), CURLOPT_NOBODY, 1L);
    if (auto run = Run(false); !run) return MakeError(run.error());
    // Nothing follows the quoted command in a request without a body on a live connection.
    if (replies_.empty()) return MakeError(kLostConnection);
    return replies_.back();
  }

  // Sets the options of one request for `name` in the current folder ("" for the folder).
  Result<void> Setup(const std::string& name) { return Setup(name, sftp_folder_); }

  // The same in `sftp_folder` when the connection is SFTP.
  Result<void> Setup(const std::string& name, const std::string& sftp_folder) {
    Detach();
    CURL* easy = easy_.get();
    if (!easy || !multi_) return MakeError("The FTP client could not be created.");
    curl_easy_reset(easy);
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    const std::string& plain_host = address_.host;
    const std::string host =
        plain_host.find(':') != std::string::npos && !plain_host.starts_with('[')
            ? "[" + plain_host + "]"
            : plain_host;
    std::unique_ptr<char, decltype(&curl_free)> escaped(
        curl_easy_escape(easy, name.data(), static_cast<int>(name.size())), &curl_free);
    if (!url || !escaped) return MakeError("Out of memory.");
    const char* scheme = Sftp() ? "sftp" : "ftp";
    if (curl_url_set(url.get(), CURLUPART_SCHEME, scheme, 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK)
      return MakeError("Invalid host name: " + plain_host);
    if (curl_url_set(url.get(), CURLUPART_PORT, std::to_string(login_.port).c_str(), 0) !=
        CURLUE_OK)
      return MakeError("Invalid port: " + std::to_string(login_.port));
    const std::string path =
        Sftp() ? SftpUrlPath(sftp_folder, name) : "/" + std::string(escaped.get());
    if (curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK)
      return MakeError("Invalid name: " + name);
    url_ = std::move(url);
    curl_easy_setopt(easy, CURLOPT_CURLU, url_.get());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, scheme);
    curl_easy_setopt(easy, CURLOPT_USERNAME, login_.username.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, login_.password.c_str());
    if (Sftp()) {
      if (auto ssh = SetSshOptions(easy); !ssh) return ssh;
    } else {
      curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
      // Fixed when a connection is made, so they are off on every request alike.
      curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 0L);
      curl_easy_setopt(easy, CURLOPT_FTP_USE_EPRT, 0L);
      if (!login_.passive) curl_easy_setopt(easy, CURLOPT_FTPPORT, "-");
    }
    if (address_.transport == FtpTransport::kFtps) {
      // Explicit TLS (AUTH TLS), data connections protected too (PBSZ 0, PROT P); libcurl fails
      // rather than going on in clear text. The same options on every request keep the
      // connection reusable.
      curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
      curl_easy_setopt(easy, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
      curl_easy_setopt(easy, CURLOPT_CERTINFO, 1L);
      // Servers that ask data connections to resume the control connection's TLS session (vsftpd
      // by default) refuse them now and then under TLS 1.3, whose tickets libcurl may not have
      // yet: TLS 1.2 resumes every time.
      curl_easy_setopt(easy, CURLOPT_SSLVERSION,
                       static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                           static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
      if (!address_.key_sha256.empty()) {
        // The pin replaces the CAs and the name: a self-signed certificate is the point of it.
        key_pin_ = CurlKeyPin(tls_key_sha256_);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
        // Without the pin nothing would be checked at all.
        if (curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, key_pin_.c_str()) != CURLE_OK)
          return MakeError("This build cannot pin the key of an FTP server.");
      }
    }
    if (auto proxy = SetProxyOptions(easy); !proxy) return proxy;
    const long silence = static_cast<long>(silence_limit_.count());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, silence * 1000);
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, silence);
    curl_easy_setopt(easy, CURLOPT_ACCEPTTIMEOUT_MS, silence * 1000);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, silence);
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kConnectionMaxAgeSeconds);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Impl::OnRead);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Impl::OnCloseSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    sink_ = nullptr;
    source_ = nullptr;
    transfer_ = Transfer::kNone;
    return {};
  }

  // The password alone logs in (keyboard-interactive answers its prompts with it), never a key of
  // the user running the program. Every new connection shows its host key to OnHostKey before
  // the login; libcurl asks for a known_hosts file to do that.
  Result<void> SetSshOptions(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_SSH_AUTH_TYPES,
                     static_cast<long>(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
    if (curl_easy_setopt(easy, CURLOPT_SSH_KNOWNHOSTS, key_type_file_.c_str()) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_SSH_KEYFUNCTION, &Impl::OnHostKey) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_SSH_KEYDATA, this) != CURLE_OK)
      return MakeError("This build cannot check the host key of an SFTP server.");
    curl_easy_setopt(easy, CURLOPT_NEW_FILE_PERMS, kNewSftpFilePermissions);
    return {};
  }

  // Trusts the key only when it has the pinned hash, or else when known_hosts holds it for this
  // host and port (libcurl's own match is against the client's file and says nothing). Never
  // asks libcurl to write a file.
  static int OnHostKey(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch,
                       void* user) {
    auto* self = static_cast<Impl*>(user);
    self->host_key_ = HostKey::kUnknown;
    if (!found || !found->key) return CURLKHSTAT_REJECT;
    std::string blob;
    if (found->len > 0) {
      blob.assign(found->key, found->len);
    } else {
      CryptoPP::StringSource(std::string(found->key), true,
                             new CryptoPP::Base64Decoder(new CryptoPP::StringSink(blob)));
    }
    const std::string sha256 = Sha256(blob);
    if (!self->address_.key_sha256.empty()) {
      self->host_key_ =
          sha256 == self->address_.key_sha256 ? HostKey::kTrusted : HostKey::kPinMismatch;
    } else {
      const std::string type = HostKeyType(blob);
      for (const KnownHostKey& known : self->known_keys_) {
        if (known.blob == blob) {
          self->host_key_ = known.revoked ? HostKey::kChanged : HostKey::kTrusted;
          break;
        }
        if (known.type == type && !known.revoked) self->host_key_ = HostKey::kChanged;
      }
    }
    if (self->host_key_ == HostKey::kTrusted) return CURLKHSTAT_FINE;
    self->refused_keys_.push_back({self->host_key_, sha256});
    return CURLKHSTAT_REJECT;
  }

  // The same proxy options on every request keep the connection reusable. Without "Use Proxy" no
  // proxy of the environment is taken either.
  Result<void> SetProxyOptions(CURL* easy) {
    const FtpProxySettings& proxy = proxy_in_use_;
    if (!proxy.use) {
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
      return {};
    }
    std::string_view host = proxy.host;
    const bool socks = host.starts_with(kSocks5Prefix);
    if (socks) host.remove_prefix(kSocks5Prefix.size());
    if (host.starts_with(kHttpPrefix)) host.remove_prefix(kHttpPrefix.size());
    if (host.empty() || host.find_first_of("/@ ") != std::string_view::npos)
      return MakeError("Invalid proxy host name: " + proxy.host);
    proxy_host_ = host.find(':') != std::string_view::npos && !host.starts_with('[')
                      ? "[" + std::string(host) + "]"
                      : std::string(host);
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy_host_.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy.username.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
    if (socks) {
      curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5));
      curl_easy_setopt(easy, CURLOPT_SOCKS5_AUTH, static_cast<long>(CURLAUTH_BASIC));
    } else {
      curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
      // FTP through an HTTP proxy only as tunnels: otherwise libcurl would ask the proxy to
      // fetch the files over HTTP.
      curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
      curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    }
    return {};
  }

  // Runs the request set up last until it ends, pumping messages meanwhile. A greeting means
  // that a new connection was made; only requests that expect one may go on after it.
  Result<void> Run(bool greeting_expected) {
    busy_ = true;
    greeting_expected_ = greeting_expected;
    greeting_refused_ = false;
    aborted_ = false;
    abort_pending_ = false;
    replies_.clear();
    open_reply_.reset();
    local_error_.clear();
    host_key_ = HostKey::kNotSeen;
    error_buffer_[0] = '\0';
    parting_reply_.reset();
    const CURLcode code = Perform();
    // The connection of a request that went well: over FTP the control connection, which the
    // next request takes again.
    if (code == CURLE_OK) {
      control_socket_ = CURL_SOCKET_BAD;
      curl_easy_getinfo(easy_.get(), CURLINFO_ACTIVESOCKET, &control_socket_);
    }
    if (code != CURLE_OK && transfer_ == Transfer::kUpload &&
        address_.transport == FtpTransport::kFtp) {
      // The connection goes now, while its last reply can be read (OnCloseSocket).
      hanging_up_ = true;
      Detach();
      hanging_up_ = false;
    }
    last_code_ = code;
    transfer_ = Transfer::kNone;
    abort_pending_ = false;
    busy_ = false;
    if (code == CURLE_OK) return {};
    // A new connection within a call shows its host key too, and is refused the same way.
    if (Sftp() && code == CURLE_PEER_FAILED_VERIFICATION)
      return MakeError(SftpConnectFailure(FailureMessage(code)));
    return MakeError(FailureMessage(code));
  }

  CURLcode Perform() {
    if (curl_multi_add_handle(multi_.get(), easy_.get()) != CURLM_OK) return CURLE_FAILED_INIT;
    attached_ = true;
    const auto started = SteadyClock::now();
    bool probed = false;
    auto last_pump = SteadyClock::now();
    curl_off_t reported = -1;
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) return CURLE_FAILED_INIT;
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_.get()) {
          ReportWork(reported);
          return message->data.result;
        }
      }
      ReportWork(reported);
      if (!abort_pending_) {
        curl_multi_poll(multi_.get(), nullptr, 0, kPollMs, nullptr);
        if (SteadyClock::now() - last_pump >= kPumpInterval) {
          if (pump_) pump_();
          last_pump = SteadyClock::now();
        }
      }
      if (abort_pending_) {
        // Taking the handle out of a running transfer ends it and closes its connection.
        Detach();
        aborted_ = true;
        return CURLE_ABORTED_BY_CALLBACK;
      }
      // libssh2 waits for an SSH answer from an FTP server until the silence limit: a handshake
      // that is slow to show a host key has a look at what the server says first.
      if (greeting_probe_ && !probed && host_key_ == HostKey::kNotSeen &&
          SteadyClock::now() - started >= kHandshakeLookAfter) {
        probed = true;
        if (const std::string greeting = FtpGreeting(); !greeting.empty()) {
          local_error_ = "The server at " + address_.host + " port " + std::to_string(login_.port) +
                         " answers as an FTP server (\"" + greeting +
                         "\"), not as an SFTP server: write the FTP host without \"sftp://\", or "
                         "give the port of its SFTP service (usually port 22).";
          Detach();
          return CURLE_ABORTED_BY_CALLBACK;
        }
      }
    }
  }

  // The first line a new connection to the server brings when it is an FTP greeting ("220 ..."),
  // else nothing. The connection goes the way the session's own do (proxies too).
  std::string FtpGreeting() {
    std::unique_ptr<CURL, EasyDeleter> probe(curl_easy_init());
    if (!probe) return {};
    const std::string& host = address_.host;
    const std::string url = "http://" +
                            (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                            std::to_string(login_.port) + "/";
    CURL* easy = probe.get();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    // Only the connection: nothing is sent on it.
    curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kGreetingWait.count()));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (!SetProxyOptions(easy) || curl_easy_perform(easy) != CURLE_OK) return {};
    std::string said;
    const auto until = SteadyClock::now() + kGreetingWait;
    while (said.find('\n') == std::string::npos && said.size() < 512 &&
           SteadyClock::now() < until) {
      char buffer[512];
      std::size_t got = 0;
      const CURLcode code = curl_easy_recv(easy, buffer, sizeof buffer - said.size(), &got);
      if (code == CURLE_AGAIN) {
        curl_socket_t socket = CURL_SOCKET_BAD;
        curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket);
        curl_waitfd wait{socket, CURL_WAIT_POLLIN, 0};
        int ready = 0;
        curl_multi_wait(multi_.get(), &wait, socket == CURL_SOCKET_BAD ? 0 : 1, kPollMs, &ready);
        if (pump_) pump_();
        continue;
      }
      if (code != CURLE_OK || got == 0) break;
      said.append(buffer, got);
    }
    said = said.substr(0, said.find_first_of("\r\n"));
    const bool printable = std::all_of(said.begin(), said.end(), [](char c) {
      return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
    });
    if (!said.starts_with("220") || !printable) return {};
    return said;
  }

  void ReportWork(curl_off_t& reported) {
    if (transfer_ != Transfer::kUpload && transfer_ != Transfer::kDownload) return;
    curl_off_t count = 0;
    curl_easy_getinfo(
        easy_.get(),
        transfer_ == Transfer::kUpload ? CURLINFO_SIZE_UPLOAD_T : CURLINFO_SIZE_DOWNLOAD_T, &count);
    if (count == reported) return;
    reported = count;
    if (events_.work) events_.work(static_cast<std::int32_t>(static_cast<std::uint32_t>(count)));
  }

  void Detach() {
    if (!attached_) return;
    curl_multi_remove_handle(multi_.get(), easy_.get());
    attached_ = false;
  }

  std::string FailureMessage(CURLcode code) const {
    std::string message;
    if (greeting_refused_)
      message = kLostConnection;
    else if (!local_error_.empty())
      message = local_error_;
    else if (!replies_.empty() && replies_.back().code >= 400)
      return Refusal(replies_.back());
    else if (parting_reply_)
      return Refusal(*parting_reply_);
    else if (error_buffer_[0] != '\0')
      message = error_buffer_;
    else
      message = curl_easy_strerror(code);
    if (!step_.failed.empty()) message = step_.failed + ": " + message;
    return Scrub(std::move(message));
  }

  // What the running call does, for its messages: "to store a.bck" gives "The server refused to
  // store a.bck: 553 ..." and "Could not store a.bck: ...".
  void Begin(const std::string& what) { Begin(what, what.substr(3)); }
  // The same where the failure reads better from this side ("to send a.bck", "download a.bck").
  void Begin(const std::string& refused, const std::string& failed) {
    step_ = {"The server refused " + refused, "Could not " + failed};
  }

  // The server's reply with its code, and what it refused when a call said so.
  std::string Refusal(const Reply& reply) const {
    std::string words = std::to_string(reply.code);
    if (!reply.text.empty()) words += " " + reply.text;
    return Scrub(step_.refused.empty() ? words : step_.refused + ": " + words);
  }

  // The folder the connection is in, as the user wrote its parts.
  std::string FolderShown() const {
    if (Sftp()) return "/" + sftp_folder_;
    if (folder_path_.empty()) return "of the login";
    std::string shown;
    for (const std::string& folder : folder_path_)
      shown += shown.empty() || folder.starts_with('/') ? folder : "/" + folder;
    return shown;
  }

  std::string Scrub(std::string text) const {
    for (const std::string* secret : {&login_.password, &proxy_in_use_.password})
      if (!secret->empty()) text = Replace(std::move(text), *secret, "***");
    return text;
  }

  // Every line of every server reply comes here; the complete replies are kept in order.
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    const bool coded = line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) &&
                       IsDigit(line[2]) && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
    if (!coded) return length;  // a continuation line, or a header libcurl made up
    const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (code == 220 && !self->greeting_expected_) {
      // A new connection where the call expected the one whose folder it knows.
      self->greeting_refused_ = true;
      return 0;
    }
    if (line.size() > 3 && line[3] == '-') {
      if (!self->open_reply_) self->open_reply_ = code;
      return length;
    }
    if (self->open_reply_ && *self->open_reply_ != code) return length;
    self->open_reply_.reset();
    self->replies_.push_back({code, std::string(line.size() > 4 ? line.substr(4) : "")});
    return length;
  }

  // libcurl hangs up on a server whose upload failed (it sent its reason on the control
  // connection and dropped the data connection, or stopped reading it): the reply it sent is
  // the reason to show, where it can be read (FTP in clear text).
  static int OnCloseSocket(void* user, curl_socket_t socket) {
    auto* self = static_cast<Impl*>(user);
    const bool wanted = socket == self->control_socket_ &&
                        (self->hanging_up_ || self->transfer_ == Transfer::kUpload) &&
                        self->address_.transport == FtpTransport::kFtp;
    const std::string rest =
        ReadRestAndClose(static_cast<NativeSocket>(socket), wanted ? kPartingReplyWaitMs : 0,
                         wanted ? kPartingReplyMaxBytes : 0);
    for (std::string_view text = rest; !text.empty();) {
      const std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.size() < 4 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]) ||
          line[3] != ' ' || line[0] < '4')
        continue;
      const bool printable = std::all_of(line.begin(), line.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
      });
      if (printable)
        self->parting_reply_ = Reply{(line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0'),
                                     std::string(line.substr(4))};
    }
    return 0;
  }

  static std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    // Requests without a body of ours get libcurl's made-up headers here; they are dropped.
    if (!self->sink_) return size * count;
    return self->sink_(data, size * count);
  }

  static std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (!self->source_) return 0;
    return self->source_(buffer, size * count);
  }

  MessagePump pump_;
  std::chrono::seconds silence_limit_;
  std::unique_ptr<CURL, EasyDeleter> easy_;
  std::unique_ptr<CURLM, MultiDeleter> multi_;
  std::unique_ptr<CURLU, UrlDeleter> url_;
  FtpLogin login_;                 // the values the open connection was made with
  FtpAddress address_;             // its host field, read
  FtpProxySettings proxy_in_use_;  // the proxy it was made through
  std::string proxy_host_;
  std::string key_pin_;
  // The messages of the running call: the start of a refusal and of a failure.
  struct Step {
    std::string refused;
    std::string failed;
  } step_;
  std::string tls_key_sha256_;  // the public key an ftps:// pin stands for
  std::string known_hosts_;
  bool attached_ = false;
  bool session_open_ = false;
  bool busy_ = false;
  // The folders entered since the login, from the last absolute one on.
  std::vector<std::string> folder_path_;
  // Over SFTP the folder entered, from the home (see EnterSftpFolder).
  std::string sftp_folder_;

  // State of the running request.
  Transfer transfer_ = Transfer::kNone;
  bool abort_pending_ = false;
  bool aborted_ = false;
  bool greeting_expected_ = false;
  bool greeting_refused_ = false;
  bool greeting_probe_ = false;  // an SSH handshake that may meet an FTP server
  bool refused_ = false;         // the last list of names was refused by the server
  std::vector<Reply> replies_;
  // A refusal the server sent as the client hung up on it, and the connection it came on.
  std::optional<Reply> parting_reply_;
  curl_socket_t control_socket_ = CURL_SOCKET_BAD;
  bool hanging_up_ = false;        // a failed upload's connection is being closed
  std::optional<int> open_reply_;  // code of a multi-line reply being read
  std::string local_error_;
  // What the last SIZE announced, which bounds a download of that name (-1: nothing).
  std::string announced_name_;
  std::int64_t announced_size_ = -1;
  CURLcode last_code_ = CURLE_OK;
  bool rename_source_refused_ = false;  // the last rename failed at "RNFR"
  // The server refused a rename for want of the command: uploads go to their names at once.
  bool renames_refused_ = false;
  HostKey host_key_ = HostKey::kNotSeen;
  // The host keys refused since the connection was asked for, and why.
  struct RefusedKey {
    HostKey state;
    std::string sha256;
  };
  std::vector<RefusedKey> refused_keys_;
  // What known_hosts holds for the server, the key types asked for in turn, and the file that
  // tells libcurl which one to ask for (kept with the type that worked, for new connections).
  std::vector<KnownHostKey> known_keys_;
  std::vector<std::string> key_types_;
  std::string key_type_file_;
  std::function<std::size_t(const char*, std::size_t)> sink_;
  std::function<std::size_t(char*, std::size_t)> source_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
};

CurlFtpClient::CurlFtpClient(MessagePump pump, std::chrono::seconds silence_limit)
    : impl_(std::make_unique<Impl>(std::move(pump), silence_limit)) {}
CurlFtpClient::~CurlFtpClient() = default;

void CurlFtpClient::SetLogin(const FtpLogin& login) { impl_->pending_login_ = login; }
const FtpLogin& CurlFtpClient::Login() const { return impl_->pending_login_; }
void CurlFtpClient::SetProxy(const FtpProxySettings& proxy) { impl_->proxy_ = proxy; }
const FtpProxySettings& CurlFtpClient::Proxy() const { return impl_->proxy_; }
void CurlFtpClient::SetWorkEvents(FtpWorkEvents events) { impl_->events_ = std::move(events); }

Result<void> CurlFtpClient::Connect() { return impl_->Connect(); }
bool CurlFtpClient::Connected() { return impl_->Connected(); }
Result<void> CurlFtpClient::ChangeDir(const std::string& folder) {
  return impl_->ChangeDir(folder);
}
Result<void> CurlFtpClient::Put(const std::string& local_path, const std::string& remote_name) {
  return impl_->Put(local_path, remote_name);
}
Result<std::vector<std::string>> CurlFtpClient::List(const std::string& mask) {
  return impl_->List(mask);
}
std::int32_t CurlFtpClient::Size(const std::string& name) { return impl_->Size(name); }
Result<void> CurlFtpClient::Get(const std::string& remote_name, const std::string& local_path) {
  return impl_->Get(remote_name, local_path);
}
Result<void> CurlFtpClient::Delete(const std::string& name) { return impl_->Delete(name); }
void CurlFtpClient::Abort() { impl_->Abort(); }
void CurlFtpClient::Disconnect() { impl_->Disconnect(); }

}  // namespace nv
