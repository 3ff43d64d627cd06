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

constexpr std::string_view kPinPrefix = "sha256=";
constexpr std::size_t kSha256Size = 32;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// Hex digits, alone or in the colon-separated pairs that openssl prints.
Result<std::string> DecodeHexPin(std::string_view text) {
  std::string digits;
  for (const char c : text)
    if (c != ':') digits.push_back(c);
  const bool hex = std::all_of(digits.begin(), digits.end(),
                               [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  if (!hex || digits.size() != 2 * kSha256Size)
    return MakeError("The pinned SHA-256 must be 64 hexadecimal digits.");
  std::string bytes;
  CryptoPP::StringSource(digits, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(bytes)));
  return bytes;
}

}  // namespace

Result<FtpAddress> ParseFtpHost(const std::string& text) {
  FtpAddress address;
  std::string_view rest = text;
  if (const std::size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    const std::string_view scheme = rest.substr(0, scheme_end);
    if (StartsWithNoCase(scheme, "ftps") && scheme.size() == 4)
      address.transport = FtpTransport::kFtps;
    else if (StartsWithNoCase(scheme, "sftp") && scheme.size() == 4)
      return MakeError("SFTP is not supported: use ftps:// for an encrypted connection.");
    else if (!(StartsWithNoCase(scheme, "ftp") && scheme.size() == 3))
      return MakeError("Unknown protocol \"" + std::string(scheme) +
                       "://\" in the FTP host: use a plain host name, ftp:// or ftps://.");
    rest.remove_prefix(scheme_end + 3);
  }
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    const std::string_view pin = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
    if (address.transport != FtpTransport::kFtps)
      return MakeError("Only an ftps:// host can pin a key.");
    if (!StartsWithNoCase(pin, kPinPrefix))
      return MakeError("A pinned key is written as #sha256= and the 64 hexadecimal digits.");
    auto key = DecodeHexPin(pin.substr(kPinPrefix.size()));
    if (!key) return MakeError(key.error());
    address.key_sha256 = std::move(*key);
  }
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.empty() || rest.find_first_of("/@ ") != std::string_view::npos)
    return MakeError("Invalid host name: " + std::string(rest));
  address.host = std::string(rest);
  return address;
}

std::string PinnedFtpHost(const FtpAddress& address, const std::string& key_sha256) {
  std::string hex;
  CryptoPP::StringSource(key_sha256, true,
                         new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false));
  return "ftps://" + address.host + "#" + std::string(kPinPrefix) + hex;
}

std::string CurlKeyPin(const std::string& key_sha256) {
  std::string base64;
  CryptoPP::StringSource(key_sha256, true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(base64), false));
  return "sha256//" + base64;
}

}  // namespace nv
