// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nv {

// One host key that a known_hosts file holds for a host.
struct KnownHostKey {
  std::string type;      // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa", ...
  std::string blob;      // the public key as the server shows it (the Base64 decoded)
  bool revoked = false;  // an "@revoked" line: the key must never be trusted
};

// The keys that the text of a known_hosts file holds for `host` on `port`, in the file's order,
// as OpenSSH reads it: names plain ("host", "[host]:port" for another port than 22), hashed
// ("|1|salt|hash"), with the wildcards "*" and "?", and "!" for a name the line must not apply
// to. Lines of certificate authorities and lines that cannot be read are left out.
std::vector<KnownHostKey> KnownHostKeys(std::string_view file_text, const std::string& host,
                                        int port);

// The key type named inside a public key blob, or nothing.
std::string HostKeyType(std::string_view blob);

}  // namespace nv
