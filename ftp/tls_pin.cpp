// SPDX-License-Identifier: GPL-3.0-or-later
#include "ftp/tls_pin.h"

#include <string_view>

#include "ftp/certificate_key.h"

namespace nv {

// Sets up certificate checks for FTP over TLS and explains their failures. Begin stores the pin,
// SetOptions puts it on a handle, and after a key mismatch PinShownKey may replace it with the key
// of the certificate shown. The replacement reaches libcurl only through another SetOptions call.
// ShownCertificate supplies the hashes for that step and for Refusal's messages, reading what
// libcurl recorded on the handle.
ServerCertificate ShownCertificate(CURL* easy) {
  curl_certinfo* info = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CERTINFO, &info) != CURLE_OK || !info ||
      info->num_of_certs < 1)
    return {};
  for (const curl_slist* field = info->certinfo[0]; field; field = field->next)
    if (std::string_view(field->data).starts_with("Cert:"))
      return {CertificateSha256OfPem(field->data), PublicKeySha256OfPem(field->data)};
  return {};
}

// Resets key_sha256_ as well, so a key adopted by PinShownKey does not carry over to the next
// address.
void TlsPin::Begin(const FtpAddress& address) {
  address_ = address;
  key_sha256_ = address.key_sha256;
}

Result<void> TlsPin::SetOptions(CURL* easy) const {
  curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(easy, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
  // ShownCertificate finds nothing unless this was set before the connection was made.
  curl_easy_setopt(easy, CURLOPT_CERTINFO, 1L);
  // Servers that ask data connections to resume the control connection's TLS session (vsftpd
  // by default) refuse them now and then under TLS 1.3, whose tickets libcurl may not have yet:
  // TLS 1.2 resumes every time.
  curl_easy_setopt(
      easy, CURLOPT_SSLVERSION,
      static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
  // With no pin, the handle's peer and host name verification is left as it is.
  if (address_.key_sha256.empty()) return {};
  // The pin replaces the CAs and the name: a self-signed certificate is the point of it.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  // Without the pin nothing would be checked at all.
  if (curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, CurlKeyPin(key_sha256_).c_str()) != CURLE_OK)
    return MakeError("This build cannot pin the key of an FTP server.");
  return {};
}

bool TlsPin::PinShownKey(CURL* easy, CURLcode code) {
  if (address_.key_sha256.empty() || code != CURLE_SSL_PINNEDPUBKEYNOTMATCH) return false;
  const ServerCertificate shown = ShownCertificate(easy);
  // An absent certificate must not replace the pin, and the fingerprint must equal the one the
  // user entered. address_ keeps that entry unchanged; only key_sha256_ moves to the public key.
  if (shown.key_sha256.empty() || shown.certificate_sha256 != address_.key_sha256) return false;
  key_sha256_ = shown.key_sha256;
  return true;
}

std::optional<std::string> TlsPin::Refusal(CURL* easy, CURLcode code, const std::string& failure,
                                           const std::function<ServerCertificate()>& probe) const {
  // libcurl sends the login only over a connection it has checked, so these failures kept it
  // back.
  if (code == CURLE_SSL_PINNEDPUBKEYNOTMATCH) {
    // The failed connection itself recorded the certificate, so no probe is needed here.
    const ServerCertificate shown = ShownCertificate(easy);
    std::string message =
        "The certificate of the FTP server matches the pinned SHA-256 neither as its "
        "fingerprint nor as the hash of its public key; the login was not sent. The server "
        "may have a new certificate, or another machine may be answering in its place.";
    // The server's hashes and a new pin are offered only when a public key hash could be obtained.
    if (!shown.key_sha256.empty())
      message += " It shows the certificate SHA-256 fingerprint " +
                 CertificateFingerprint(shown.certificate_sha256) + " and the public key SHA-256 " +
                 HexDigits(shown.key_sha256) +
                 "; this would pin it: " + PinnedFtpHost(address_, shown.key_sha256);
    return message;
  }
  if (code == CURLE_PEER_FAILED_VERIFICATION) {
    // Only this branch calls `probe`, so other failures do not cost another connection.
    const ServerCertificate shown = probe();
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
  if (code == CURLE_USE_SSL_FAILED || code == CURLE_SSL_CONNECT_ERROR)
    return "The encrypted connection to the FTP server failed (" + failure +
           "); the login was not sent.";
  // Tells the caller that the failure was none of the TLS ones above, leaving its own message to
  // stand.
  return std::nullopt;
}

// Goes after TlsPin::SetOptions on the same handle, because it overrides the verification and pin
// set there while keeping the TLS and certificate recording options.
Result<void> SetProbeOptions(CURL* easy) {
  // A reused connection would skip the handshake in which the certificate is shown.
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(easy, CURLOPT_USERNAME, "");
  curl_easy_setopt(easy, CURLOPT_PASSWORD, "");
  if (curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, CurlKeyPin(std::string(32, '\0')).c_str()) !=
      CURLE_OK)
    return MakeError("This build cannot pin the key of an FTP server.");
  return {};
}

}  // namespace nv
