// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <curl/curl.h>

#include <functional>
#include <optional>
#include <string>

#include "ftp/ftp_address.h"
#include "platform/result.h"

namespace nv {

// The SHA-256 of the certificate a server showed and of its public key; empty when it showed
// none.
struct ServerCertificate {
  std::string certificate_sha256;
  std::string key_sha256;
};

// The certificate the server showed on the last connection of `easy` (with CURLOPT_CERTINFO).
ServerCertificate ShownCertificate(CURL* easy);

// The certificate check of ftps:// connections: the system's CAs and the host name, or instead
// a pin. libcurl compares a pin with the hash of the public key; the user may also have copied
// the certificate's fingerprint, which is then matched against the certificate the server shows.
class TlsPin {
 public:
  // Starts the checks of a new connection to `address`, its pin taken as a public key's.
  void Begin(const FtpAddress& address);

  // Explicit TLS (AUTH TLS) for a request, the data connections protected too (PBSZ 0, PROT P);
  // libcurl fails rather than going on in clear text. The same options on every request keep
  // the connection reusable.
  Result<void> SetOptions(CURL* easy) const;
  // After the connection of `easy` was refused with `code`: true when the pin is the
  // fingerprint of the certificate the server showed. The pin then stands for that
  // certificate's public key, and the connection is worth making again.
  bool PinShownKey(CURL* easy, CURLcode code);

  // Why an encrypted login did not happen, or nothing when it failed for another reason.
  // `failure` is the request's message. `probe` gives the certificate of a server that is not
  // trusted (a connection with SetProbeOptions).
  std::optional<std::string> Refusal(CURL* easy, CURLcode code, const std::string& failure,
                                     const std::function<ServerCertificate()>& probe) const;

 private:
  FtpAddress address_;
  std::string key_sha256_;  // the public key the pin stands for
};

// On top of TlsPin::SetOptions: a connection that trusts nobody, pinned to a key no server has,
// so that libcurl shows the certificate and ends the connection before any command of ours but
// AUTH TLS. Should the pin ever let it through, the user's login is not what it would send.
Result<void> SetProbeOptions(CURL* easy);

}  // namespace nv
