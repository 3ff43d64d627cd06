// SPDX-License-Identifier: GPL-3.0-or-later
#include "ftp/sftp_host_keys.h"

#include <crypto++/base64.h>
#include <crypto++/filters.h>

#include <algorithm>

#include "ftp/certificate_key.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/user_folders.h"

namespace nv {

namespace {

// A file of keys is small, and more than this of it is not read.
constexpr std::size_t kKnownHostsMaxBytes = std::size_t{4} << 20;

// The list of known SSH hosts of the user running the program, where ssh keeps it (on Windows
// %USERPROFILE%\.ssh\known_hosts). Without a home there is none, and nothing is trusted.
std::string KnownHostsPath() {
  const std::string home = UserHomeFolder();
  if (home.empty()) return {};
  return home + kPathDelimiter + ".ssh" + kPathDelimiter + "known_hosts";
}

// The text of the user's known_hosts, empty when there is none.
std::string ReadKnownHosts(const std::string& path) {
  std::string text;
  auto file = File::OpenReadOwnLinks(path);
  if (!file) return text;
  char buffer[16384];
  while (text.size() < kKnownHostsMaxBytes) {
    auto got = file->Read(buffer, sizeof buffer);
    if (!got || *got == 0) break;
    text.append(buffer, *got);
  }
  return text;
}

}  // namespace

SftpHostKeys::~SftpHostKeys() {
  if (!key_type_file_.empty()) (void)RemoveFile(key_type_file_);
}

Result<void> SftpHostKeys::Prepare(const FtpAddress& address, int port) {
  address_ = address;
  port_ = port;
  known_hosts_ = KnownHostsPath();
  if (known_hosts_.empty())
    return MakeError(
        "The host key of the SFTP server cannot be checked: there is no home folder with "
        ".ssh/known_hosts.");
  known_keys_ = KnownHostKeys(ReadKnownHosts(known_hosts_), address_.host, port_);
  // RSA is never asked for: libssh2 1.10 knows only its SHA-1 signatures, which OpenSSH servers
  // refuse, and asking for them trips its own memory handling. Last, nothing is asked for: the
  // server shows the key it prefers (an old server without other keys its RSA key), which a
  // refusal names.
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
  refused_keys_.clear();
  return {};
}

// The key in the line is a stand-in; OnHostKey decides what is trusted.
Result<void> SftpHostKeys::AskFor(const std::string& type) {
  auto file = File::Create(key_type_file_);
  if (!file) return MakeError(file.error());
  if (type.empty()) return {};
  std::string blob = {0, 0, 0, static_cast<char>(type.size())};
  blob += type + std::string(4, '\0') + std::string(1, '\x20') + std::string(32, '\0');
  std::string base64;
  CryptoPP::StringSource(blob, true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(base64), false));
  const std::string name =
      port_ == 22 ? address_.host : "[" + address_.host + "]:" + std::to_string(port_);
  const std::string line = name + " " + type + " " + base64 + "\n";
  return file->Write(line.data(), line.size());
}

bool SftpHostKeys::AnotherTypeMayHelp(CURLcode code) const {
  if (found_ == Found::kTrusted) return false;
  const bool refused = code == CURLE_PEER_FAILED_VERIFICATION;
  // A server without a key of the type asked for ends the handshake before showing one.
  const bool type_missing =
      found_ == Found::kNotSeen && (code == CURLE_FAILED_INIT || code == CURLE_SSH);
  return refused || type_missing;
}

// libcurl asks for a known_hosts file to show the keys at all.
Result<void> SftpHostKeys::SetOptions(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_SSH_AUTH_TYPES,
                   static_cast<long>(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
  if (curl_easy_setopt(easy, CURLOPT_SSH_KNOWNHOSTS, key_type_file_.c_str()) != CURLE_OK ||
      curl_easy_setopt(easy, CURLOPT_SSH_KEYFUNCTION, &SftpHostKeys::OnHostKey) != CURLE_OK ||
      curl_easy_setopt(easy, CURLOPT_SSH_KEYDATA, this) != CURLE_OK)
    return MakeError("This build cannot check the host key of an SFTP server.");
  return {};
}

// Trusts the key only when it has the pinned hash, or else when known_hosts holds it for this
// host and port (libcurl's own match is against the check's file and says nothing). Never asks
// libcurl to write a file.
int SftpHostKeys::OnHostKey(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch,
                            void* user) {
  auto* self = static_cast<SftpHostKeys*>(user);
  self->found_ = Found::kUnknown;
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
    self->found_ = sha256 == self->address_.key_sha256 ? Found::kTrusted : Found::kPinMismatch;
  } else {
    const std::string type = HostKeyType(blob);
    for (const KnownHostKey& known : self->known_keys_) {
      if (known.blob == blob) {
        self->found_ = known.revoked ? Found::kChanged : Found::kTrusted;
        break;
      }
      if (known.type == type && !known.revoked) self->found_ = Found::kChanged;
    }
  }
  if (self->found_ == Found::kTrusted) return CURLKHSTAT_FINE;
  self->refused_keys_.push_back({self->found_, sha256});
  return CURLKHSTAT_REJECT;
}

std::string SftpHostKeys::ConnectFailure(const std::string& failure, CURLcode code,
                                         const FtpProxySettings& proxy) const {
  // Port 21 left as it was for FTP is the likeliest reason of any failure here.
  const std::string hint = port_ == 21 ? " The port is 21, FTP's; SFTP servers usually "
                                         "listen on port 22."
                                       : "";
  return Refusal(failure, code, proxy) + hint;
}

std::string SftpHostKeys::Refusal(const std::string& failure, CURLcode code,
                                  const FtpProxySettings& proxy) const {
  if (!refused_keys_.empty()) return KeyRefusal();
  if (code == CURLE_PEER_FAILED_VERIFICATION)
    return "The host key of the SFTP server could not be checked (" + failure +
           "); the login was not sent.";
  // Not a word from the SSH server: the proxy refused or could not reach it.
  if (proxy.use && found_ == Found::kNotSeen)
    return "The SFTP server could not be reached through the proxy " + proxy.host + " (" + failure +
           ").";
  if (code == CURLE_LOGIN_DENIED) return "The SFTP server refused the login (" + failure + ").";
  return failure;
}

// REQUIRES: !refused_keys_.empty().
std::string SftpHostKeys::KeyRefusal() const {
  // A key known_hosts holds another of is the news; else the first key shown.
  const auto changed =
      std::find_if(refused_keys_.begin(), refused_keys_.end(),
                   [](const RefusedKey& key) { return key.why == Found::kChanged; });
  const RefusedKey& key = changed != refused_keys_.end() ? *changed : refused_keys_.front();
  const std::string fingerprint = SshFingerprint(key.sha256);
  const std::string pin = PinnedFtpHost(address_, key.sha256);
  switch (key.why) {
    case Found::kPinMismatch: {
      std::string fingerprints;
      for (const RefusedKey& shown : refused_keys_)
        fingerprints += (fingerprints.empty() ? "" : ", ") + SshFingerprint(shown.sha256);
      return "No host key of the SFTP server (" + fingerprints +
             ") matches the pinned SHA-256; the login was not sent. The server may have new "
             "keys, or another machine may be answering in its place. The key it shows now "
             "would be pinned by: " +
             pin;
    }
    case Found::kChanged:
      return "The host key of the SFTP server (" + fingerprint + ") is not the one " +
             known_hosts_ +
             " holds for it; the login was not sent. The server may have a new key, or another "
             "machine may be answering in its place. If its administrator confirms the new "
             "fingerprint, enter this as the FTP host: " +
             pin;
    default:
      return "The host key of the SFTP server is not known (" + fingerprint +
             "); the login was not sent. If you trust this server, compare the fingerprint with "
             "the one its administrator gives you and, when they match, enter this as the FTP "
             "host: " +
             pin + " (or add the key to " + known_hosts_ + ").";
  }
}

}  // namespace nv
