// SPDX-License-Identifier: GPL-3.0-or-later
#include "ftp/ftp_reply.h"

#include <algorithm>

namespace nv {

namespace {

// Reads the text of FTP replies: single lines into codes, the lines of a request into complete
// replies, and a server's first or last words into text fit for a message. FtpReplies carries the
// one state that lasts between calls, the code of a multi-line reply still open, so its lines must
// be added in the order they arrived.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int CodeOf(std::string_view line) {
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// Nothing a server sends as words of a reply is a control character.
bool Printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F; });
}

}  // namespace

std::string ReplyWords(const FtpReply& reply) {
  std::string words = std::to_string(reply.code);
  if (!reply.text.empty()) words += " " + reply.text;
  return words;
}

std::string_view WithoutLineBreak(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

std::optional<int> ReplyLineCode(std::string_view line) {
  const bool coded = line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
                     (line.size() == 3 || line[3] == ' ' || line[3] == '-');
  if (!coded) return std::nullopt;
  return CodeOf(line);
}

void FtpReplies::Clear() {
  replies_.clear();
  open_code_.reset();
}

void FtpReplies::Add(int code, std::string_view line) {
  if (line.size() > 3 && line[3] == '-') {
    // The first line sets the code to wait for; later lines with a hyphen leave it alone.
    if (!open_code_) open_code_ = code;
    return;
  }
  // After "250-First", a line "226 x" is taken as part of the text; "250 Done" ends the reply and
  // stores "Done".
  if (open_code_ && *open_code_ != code) return;
  open_code_.reset();
  replies_.push_back({code, std::string(line.size() > 4 ? line.substr(4) : "")});
}

std::optional<FtpReply> PartingRefusal(std::string_view text) {
  std::optional<FtpReply> refusal;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line break takes all that is left, so the loop ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 4 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]) ||
        line[3] != ' ' || line[0] < '4')
      continue;
    // A later match overwrites an earlier one; an unprintable line leaves the earlier one
    // standing.
    if (Printable(line)) refusal = FtpReply{CodeOf(line), std::string(line.substr(4))};
  }
  return refusal;
}

std::string FtpGreetingLine(std::string_view said) {
  const std::string_view line = said.substr(0, said.find_first_of("\r\n"));
  if (!line.starts_with("220") || !Printable(line)) return {};
  return std::string(line);
}

std::string WithoutSecrets(std::string text, std::initializer_list<std::string_view> secrets) {
  constexpr std::string_view kHidden = "***";
  for (const std::string_view secret : secrets) {
    // An empty secret would be found at every position, and the inner loop would insert stars
    // without end.
    if (secret.empty()) continue;
    // The search goes on behind the stars, so a secret such as "*" is not found again in its own
    // replacement.
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + kHidden.size()))
      text.replace(at, secret.size(), kHidden);
  }
  return text;
}

}  // namespace nv
