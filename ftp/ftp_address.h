// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "platform/result.h"

namespace nv {

enum class FtpTransport { kFtp, kFtps, kSftp };

// The host field read as an address. A plain name (or "ftp://name") is plain FTP;
// "ftps://name" is FTP with explicit TLS, the certificate checked against the system's CAs and
// the name; "ftps://name#sha256=HEX" trusts instead only the server whose certificate has that
// SHA-256 fingerprint, or whose public key (SubjectPublicKeyInfo, DER) has that SHA-256 (the
// digits alone or in colon-separated pairs). "sftp://name" is SFTP, the server's host key
// checked against the user's ~/.ssh/known_hosts; "sftp://name#sha256=BASE64" trusts instead only
// the host key whose SHA-256 fingerprint is that (as ssh-keygen -l shows it after "SHA256:").
struct FtpAddress {
  FtpTransport transport = FtpTransport::kFtp;
  std::string host;
  std::string key_sha256;  // 32 bytes when pinned, else empty
};

// Fails with a message for the user on an unknown scheme or a malformed pin.
Result<FtpAddress> ParseFtpHost(const std::string& text);

// The host text that pins `key_sha256` for the host of `address`, for the user to copy.
std::string PinnedFtpHost(const FtpAddress& address, const std::string& key_sha256);

// The fingerprint of a host key as OpenSSH shows it: "SHA256:" and the unpadded Base64.
std::string SshFingerprint(const std::string& key_sha256);

// A certificate's SHA-256 fingerprint as openssl and FTP clients show it: upper-case hexadecimal
// pairs joined by colons.
std::string CertificateFingerprint(const std::string& sha256);

// Lower-case hexadecimal digits of `bytes`, as an ftps:// pin is written.
std::string HexDigits(const std::string& bytes);

// libcurl's form of a pin: "sha256//" and the Base64 of the hash.
std::string CurlKeyPin(const std::string& key_sha256);

}  // namespace nv
