// SPDX-License-Identifier: GPL-3.0-or-later
#include "ftp/known_hosts.h"

#include <crypto++/base64.h>
#include <crypto++/filters.h>
#include <crypto++/hmac.h>
#include <crypto++/sha.h>

#include <cctype>

namespace nv {

namespace {

// Turns the text of a known_hosts file into the host keys that apply to one host and port.
// KnownHostKeys cuts the text into lines and the lines into fields, lets NamesApply decide whether
// the first field covers the wanted name, then decodes the key and checks the type inside it with
// HostKeyType. The helpers hand each other views into the caller's text, while the returned keys
// own their bytes. A line that does not qualify is skipped without an error.
constexpr int kSshPort = 22;

// Empty pieces are kept, so "a,,b" gives "a", "", "b", and empty text gives one empty piece.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// A run of spaces and tabs is one break, so no field is empty and a blank line gives no fields.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    if (at > start) fields.push_back(line.substr(start, at - start));
  }
  return fields;
}

std::string DecodeBase64(std::string_view text) {
  std::string bytes;
  // The source owns the decoder and the decoder its sink, so the bare `new`s are freed here.
  // Characters outside the Base64 alphabet are skipped, not reported; callers check the bytes they
  // get.
  CryptoPP::StringSource(std::string(text), true,
                         new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
  return bytes;
}

// "*" any run of characters, "?" any one, letters in either case; nothing else is special (a
// name such as "[host]:port" is itself).
bool Matches(std::string_view pattern, std::string_view name) {
  const auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // Let the star match nothing at first, and remember where to come back to.
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star takes one more character and matching restarts after it.
      // "*ab" against "aab" fails at the second "a", resumes there and then matches.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// "|1|salt|hash": the HMAC-SHA1 of the name under the salt.
bool MatchesHashed(std::string_view entry, const std::string& name) {
  // NamesApply has already seen the three characters "|1|" dropped here.
  const std::vector<std::string_view> parts = Split(entry.substr(3), '|');
  if (parts.size() != 2) return false;
  const std::string salt = DecodeBase64(parts[0]);
  const std::string hash = DecodeBase64(parts[1]);
  if (salt.empty() || hash.size() != CryptoPP::SHA1::DIGESTSIZE) return false;
  CryptoPP::HMAC<CryptoPP::SHA1> hmac(reinterpret_cast<const CryptoPP::byte*>(salt.data()),
                                      salt.size());
  std::string digest;
  CryptoPP::StringSource(name, true,
                         new CryptoPP::HashFilter(hmac, new CryptoPP::StringSink(digest)));
  return digest == hash;
}

// Whether a line's list of names applies to `name`: one of them matches and no "!" one does.
bool NamesApply(std::string_view names, const std::string& name) {
  if (names.starts_with("|1|")) return MatchesHashed(names, name);
  bool matched = false;
  for (std::string_view pattern : Split(names, ',')) {
    const bool negated = pattern.starts_with('!');
    if (negated) pattern.remove_prefix(1);
    if (!Matches(pattern, name)) continue;
    // A negated match wins wherever it stands: "web*,!web3" covers web1 but not web3.
    if (negated) return false;
    matched = true;
  }
  return matched;
}

}  // namespace

std::string HostKeyType(std::string_view blob) {
  if (blob.size() < 4) return {};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(blob[i]); };
  const std::size_t length = (std::size_t{byte(0)} << 24) | (std::size_t{byte(1)} << 16) |
                             (std::size_t{byte(2)} << 8) | std::size_t{byte(3)};
  // Comparing with size - 4 avoids a sum that could overflow; the check above keeps the
  // subtraction from wrapping.
  if (length > blob.size() - 4) return {};
  return std::string(blob.substr(4, length));
}

std::vector<KnownHostKey> KnownHostKeys(std::string_view file_text, const std::string& host,
                                        int port) {
  const std::string name = port == kSshPort ? host : "[" + host + "]:" + std::to_string(port);
  std::vector<KnownHostKey> keys;
  for (std::string_view line : Split(file_text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> fields = Fields(line);
    if (fields.empty() || fields[0].starts_with('#')) continue;
    bool revoked = false;
    if (fields[0].starts_with('@')) {
      if (fields[0] != "@revoked") continue;  // certificate authorities are not trusted here
      revoked = true;
      // With the marker gone, fields 0, 1 and 2 are names, type and key on every line.
      fields.erase(fields.begin());
    }
    if (fields.size() < 3 || !NamesApply(fields[0], name)) continue;
    std::string blob = DecodeBase64(fields[2]);
    // A key whose blob names another type than its line is a damaged line.
    if (HostKeyType(blob) != fields[1]) continue;
    keys.push_back({std::string(fields[1]), std::move(blob), revoked});
  }
  return keys;
}

}  // namespace nv
