// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nv {

// One complete reply of an FTP server: its code and the text after it.
struct FtpReply {
  int code = 0;
  std::string text;
};

// The reply as a message shows it: the code, then its text when it has one.
std::string ReplyWords(const FtpReply& reply);

// A line as the server sent it, without its line break.
std::string_view WithoutLineBreak(std::string_view line);

// The code of a reply line ("250 Done", "250-First of several", "250"); nothing for a
// continuation line or anything else.
std::optional<int> ReplyLineCode(std::string_view line);

// The complete replies of one request, in order. A multi-line reply counts once, when the line
// that repeats its code ends it, with that line's text.
class FtpReplies {
 public:
  void Clear();
  // A line without its line break whose code is `code` (see ReplyLineCode).
  void Add(int code, std::string_view line);

  bool empty() const { return replies_.empty(); }
  // REQUIRES: !empty().
  const FtpReply& back() const { return replies_.back(); }

 private:
  std::vector<FtpReply> replies_;
  std::optional<int> open_code_;  // of a multi-line reply being read
};

// The last error reply ("4xx text" or "5xx text") among the lines a server sent as its
// connection closed; nothing when there is none or it is no printable text.
std::optional<FtpReply> PartingRefusal(std::string_view text);

// The first line of what a server said on a new connection when it is an FTP greeting
// ("220 ..." in printable text); else the empty text.
std::string FtpGreetingLine(std::string_view said);

// `text` with every occurrence of each non-empty secret replaced by "***", in the order given,
// so that no message shows a password.
std::string WithoutSecrets(std::string text, std::initializer_list<std::string_view> secrets);

}  // namespace nv
