// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace nv::cli {

inline constexpr char kPrefix[] = "nestorvault-cli: ";

// A message of the program's for a terminal: its "\r" line breaks become "\n".
inline std::string CommandLineText(std::string text) {
  for (char& c : text)
    if (c == '\r') c = '\n';
  return text;
}

// The command line has nobody to ask: messages go to the error stream, questions are denied
// and the file and folder choosers come back cancelled. `before_message`, when set, runs before
// each message (a progress line ends there, so the message stands on a line of its own).
class StreamDialogs final : public Dialogs {
 public:
  explicit StreamDialogs(std::ostream& err, std::function<void()> before_message = {})
      : err_(err), before_message_(std::move(before_message)) {}
  void Information(const std::string& text) override { Show(text); }
  void Warning(const std::string& text) override { Show(text); }
  void Error(const std::string& text) override { Show(text); }
  bool Confirm(const std::string& text) override {
    Show(text);
    return false;
  }
  bool OkCancel(const std::string& text) override {
    Show(text);
    return false;
  }
  std::vector<std::string> OpenFiles(const std::string&, const std::string&,
                                     const std::string&) override {
    return {};
  }
  std::optional<std::string> PickFolder(const std::string&, const std::string&) override {
    return std::nullopt;
  }

 private:
  void Show(const std::string& text) {
    if (before_message_) before_message_();
    err_ << kPrefix << CommandLineText(text) << '\n';
  }
  std::ostream& err_;
  std::function<void()> before_message_;
};

}  // namespace nv::cli
