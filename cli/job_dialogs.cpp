// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/job_dialogs.h"

#include <cctype>
#include <istream>
#include <ostream>
#include <utility>

#include "backup/seal_keys.h"
#include "cli/stream_dialogs.h"
#include "platform/terminal.h"
#include "platform/text.h"

namespace nv::cli {

// Answers a job's questions and messages on streams: text goes to `err`, a yes or no comes from
// `in`, and a passphrase from a file or a hidden line. Presets, chosen files and the passphrase
// file have to be set before the job asks. `before_message` may be empty; otherwise it runs ahead
// of the output, so that a progress line can be ended first.
JobDialogs::JobDialogs(std::ostream& err, std::istream& in, Answering answering,
                       std::function<void()> before_message)
    : err_(err), in_(in), answering_(answering), before_message_(std::move(before_message)) {}

void JobDialogs::Preset(const std::string& question, bool answer, std::string reason) {
  presets_[question] = {answer, std::move(reason)};
}

std::vector<std::string> JobDialogs::OpenFiles(const std::string&, const std::string&,
                                               const std::string&) {
  // Hands the files over once; a second call gets an empty list.
  return std::exchange(chosen_files_, {});
}

std::optional<std::string> JobDialogs::PickFolder(const std::string&, const std::string&) {
  return std::nullopt;
}

std::optional<std::string> JobDialogs::AskPassphrase(const std::string& text) {
  // The question's last line is the prompt; a line before it says why it is asked again.
  const std::size_t cut = text.rfind('\r');
  if (cut != std::string::npos) Show(text.substr(0, cut));
  // For "Wrong.\rPassphrase:" `cut` is 6: "Wrong." has been shown and "Passphrase:" is the prompt.
  const std::string prompt = text.substr(cut == std::string::npos ? 0 : cut + 1);
  if (!passphrase_file_.empty()) {
    // The file answers one question only. Being asked again means its passphrase did not do, and
    // reading it again would offer the same one.
    if (std::exchange(passphrase_file_read_, true)) return std::nullopt;
    auto bytes = ReadSmallFile(passphrase_file_);
    if (!bytes) {
      Show(bytes.error());
      return std::nullopt;
    }
    return PassphraseFromFile(*bytes);
  }
  if (before_message_) before_message_();
  std::optional<std::string> typed = ReadHiddenLine(prompt + " ");
  if (!typed) Show(prompt + " (nobody at a terminal to answer: give --passphrase-file FILE)");
  return typed;
}

void JobDialogs::Show(const std::string& text) {
  if (before_message_) before_message_();
  err_ << kPrefix << CommandLineText(text) << '\n' << std::flush;
}

bool JobDialogs::Answer(const std::string& question) {
  if (before_message_) before_message_();
  err_ << kPrefix << CommandLineText(question);
  // Found by the exact text, so Preset needs the very string the job will ask. A preset goes
  // before the general mode: a preset No stays No even under --yes.
  if (const auto preset = presets_.find(question); preset != presets_.end()) {
    const PresetAnswer& given = preset->second;
    err_ << (given.answer ? " Yes (" : " No (") << given.reason << ")\n" << std::flush;
    return given.answer;
  }
  switch (answering_) {
    case Answering::kYes:
      err_ << " Yes (--yes)\n" << std::flush;
      return true;
    case Answering::kNo:
      err_ << " No (nobody to ask on a terminal; --yes answers Yes)\n" << std::flush;
      return false;
    case Answering::kAsk:
      break;
  }
  err_ << " [y/N] " << std::flush;
  std::string line;
  if (!std::getline(in_, line)) {
    // The input ended: nobody is there to say Yes.
    err_ << '\n' << std::flush;
    return false;
  }
  return IsYes(line);
}

bool IsYes(const std::string& line) {
  std::string word(TrimBlanks(line));
  // std::tolower is undefined for negative values, which a plain char can have for bytes above
  // 127.
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word == "y" || word == "yes";
}

}  // namespace nv::cli
