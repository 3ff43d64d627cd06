// SPDX-License-Identifier: GPL-3.0-or-later
#include "ftp/ftp_address.h"

#include <crypto++/base64.h>
#include <crypto++/filters.h>
#include <crypto++/hex.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace nv {

namespace {

// Turns the text of a host field into a transport, a host and an optional 32-byte key hash, and
// writes such hashes back in the forms that users and libcurl read. ParseFtpHost works from the
// outside in: it takes the scheme off the front, then the pin off the end, and judges what is left
// as the host name. Both pin decoders return raw bytes, so one hash can later be written as
// hexadecimal, as Base64 or for libcurl. No function here keeps state between calls.
constexpr std::string_view kPinPrefix = "sha256=";
constexpr std::size_t kSha256Size = 32;

// The length test comes first because std::equal reads prefix.size() characters of `text`. True
// says nothing about what follows the prefix, so a caller that needs the whole word also compares
// the length.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           // std::tolower is undefined for negative values, which a plain char above 0x7F may be.
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// Hex digits, alone or in the colon-separated pairs that openssl prints.
Result<std::string> DecodeHexPin(std::string_view text) {
  // Colons are dropped before anything is counted, so "AB:CD" and "ABCD" give the same digits.
  std::string digits;
  for (const char c : text)
    if (c != ':') digits.push_back(c);
  const bool hex = std::all_of(digits.begin(), digits.end(),
                               [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  // all_of holds for an empty text, so an empty pin is refused here by its length. HexDecoder
  // skips characters it does not know, so they must be refused before it runs.
  if (!hex || digits.size() != 2 * kSha256Size)
    return MakeError("The pinned SHA-256 must be 64 hexadecimal digits.");
  std::string bytes;
  // `true` pumps the whole input through within the constructor, so `bytes` is complete on the
  // next line. The source owns the filters created with new.
  CryptoPP::StringSource(digits, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(bytes)));
  return bytes;
}

// Base64 with or without its padding, as OpenSSH prints it or as an encoder pads it.
Result<std::string> DecodeBase64Pin(std::string_view text) {
  std::string_view digits = text;
  while (digits.ends_with('=')) digits.remove_suffix(1);
  const bool base64 = std::all_of(digits.begin(), digits.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
  });
  // 32 bytes are 43 digits; the last one carries 2 bits, the other 4 must be 0.
  constexpr std::string_view kLastDigits = "AEIMQUYcgkosw048";
  // 42 digits hold 252 of the 256 bits, so the last digit adds 4 bits and its two low bits are 0:
  // its value is a multiple of 4, which 16 characters have. The length is tested before back(),
  // which needs a non-empty text.
  if (!base64 || digits.size() != 43 || kLastDigits.find(digits.back()) == std::string_view::npos)
    return MakeError(
        "The pinned SHA-256 of an SFTP host key must be the 43 Base64 characters that follow "
        "\"SHA256:\" in its fingerprint.");
  std::string bytes;
  // One "=" makes the 43 digits 44, eleven whole groups of four.
  CryptoPP::StringSource(std::string(digits) + "=", true,
                         new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
  if (bytes.size() != kSha256Size) return MakeError("Invalid pinned SHA-256.");
  return bytes;
}

std::string UnpaddedBase64(const std::string& bytes) {
  std::string base64;
  // The encoder breaks long output into lines by default; `false` keeps it on one line.
  CryptoPP::StringSource(bytes, true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(base64), false));
  while (!base64.empty() && base64.back() == '=') base64.pop_back();
  return base64;
}

}  // namespace

Result<FtpAddress> ParseFtpHost(const std::string& text) {
  FtpAddress address;
  std::string_view rest = text;
  if (const std::size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    const std::string_view scheme = rest.substr(0, scheme_end);
    // The length is compared too, since "ftpsx" also starts with "ftps". Without a scheme the
    // transport keeps its default, kFtp.
    if (StartsWithNoCase(scheme, "ftps") && scheme.size() == 4)
      address.transport = FtpTransport::kFtps;
    else if (StartsWithNoCase(scheme, "sftp") && scheme.size() == 4)
      address.transport = FtpTransport::kSftp;
    else if (!(StartsWithNoCase(scheme, "ftp") && scheme.size() == 3))
      return MakeError("Unknown protocol \"" + std::string(scheme) +
                       "://\" in the FTP host: use a plain host name, ftp://, ftps:// or sftp://.");
    rest.remove_prefix(scheme_end + 3);
  }
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    const std::string_view pin = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
    if (address.transport == FtpTransport::kFtp)
      return MakeError("Only an ftps:// or sftp:// host can pin a key.");
    const bool sftp = address.transport == FtpTransport::kSftp;
    if (!StartsWithNoCase(pin, kPinPrefix))
      return MakeError(sftp ? "A pinned host key is written as #sha256= and the Base64 characters "
                              "of its SHA256 fingerprint."
                            : "A pinned key is written as #sha256= and the 64 hexadecimal digits.");
    const std::string_view digits = pin.substr(kPinPrefix.size());
    auto key = sftp ? DecodeBase64Pin(digits) : DecodeHexPin(digits);
    if (!key) return MakeError(key.error());
    address.key_sha256 = std::move(*key);
  }
  // Only one closing slash is forgiven: "nas/" becomes "nas", while "nas//" keeps a slash and
  // fails the next test.
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.empty() || rest.find_first_of("/@ ") != std::string_view::npos)
    return MakeError("Invalid host name: " + std::string(rest));
  address.host = std::string(rest);
  return address;
}

std::string PinnedFtpHost(const FtpAddress& address, const std::string& key_sha256) {
  // Each form is the one the matching decoder accepts, so a 32-byte hash comes back unchanged
  // through ParseFtpHost.
  if (address.transport == FtpTransport::kSftp)
    return "sftp://" + address.host + "#" + std::string(kPinPrefix) + UnpaddedBase64(key_sha256);
  return "ftps://" + address.host + "#" + std::string(kPinPrefix) + HexDigits(key_sha256);
}

std::string HexDigits(const std::string& bytes) {
  std::string hex;
  CryptoPP::StringSource(bytes, true,
                         new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false));
  return hex;
}

std::string CertificateFingerprint(const std::string& sha256) {
  std::string hex;
  CryptoPP::StringSource(sha256, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex)));
  std::string fingerprint;
  // Each step takes two digits and puts a colon before every pair but the first: "0AFF" becomes
  // "0A:FF".
  for (std::size_t i = 0; i < hex.size(); i += 2) fingerprint += (i ? ":" : "") + hex.substr(i, 2);
  return fingerprint;
}

std::string SshFingerprint(const std::string& key_sha256) {
  return "SHA256:" + UnpaddedBase64(key_sha256);
}

std::string CurlKeyPin(const std::string& key_sha256) {
  std::string base64;
  // Unlike in UnpaddedBase64, the closing "=" stays: 32 bytes give 44 characters.
  CryptoPP::StringSource(key_sha256, true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(base64), false));
  return "sha256//" + base64;
}

}  // namespace nv
