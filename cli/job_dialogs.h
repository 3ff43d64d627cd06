// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace nv::cli {

// How the questions of a job are answered when nothing more particular answers them.
enum class Answering {
  kAsk,  // on the terminal: the question on standard error, the answer from standard input
  kYes,  // --yes
  kNo,   // nobody to ask: no terminal and no --yes
};

// The boxes of a job as lines on the error stream, with the program's own texts ("\r" breaks
// become line breaks). Every question is printed with its answer and why it was given; the open
// dialog "chooses" the archives named on the command line.
class JobDialogs final : public Dialogs {
 public:
  // `before_message`, when set, runs before each line (a progress line ends there).
  JobDialogs(std::ostream& err, std::istream& in, Answering answering,
             std::function<void()> before_message = {});

  // `question` is answered `answer` whatever the answering; `reason` says why after the answer.
  void Preset(const std::string& question, bool answer, std::string reason);
  // The passphrase box reads the first line of this file, once; without it the passphrase is asked
  // at the terminal, and without a terminal the box is cancelled.
  void SetPassphraseFile(std::string path) { passphrase_file_ = std::move(path); }
  // What the open dialog returns, once; later calls return nothing.
  void SetChosenFiles(std::vector<std::string> files) { chosen_files_ = std::move(files); }

  void Information(const std::string& text) override { Show(text); }
  void Warning(const std::string& text) override { Show(text); }
  void Error(const std::string& text) override { Show(text); }
  bool Confirm(const std::string& text) override { return Answer(text); }
  bool OkCancel(const std::string& text) override { return Answer(text); }
  std::vector<std::string> OpenFiles(const std::string& title, const std::string& filter,
                                     const std::string& folder) override;
  std::optional<std::string> PickFolder(const std::string& title,
                                        const std::string& start) override;
  std::optional<std::string> AskPassphrase(const std::string& text) override;

 private:
  struct PresetAnswer {
    bool answer;
    std::string reason;
  };
  void Show(const std::string& text);
  bool Answer(const std::string& question);

  std::ostream& err_;
  std::istream& in_;
  Answering answering_;
  std::function<void()> before_message_;
  std::map<std::string, PresetAnswer> presets_;
  std::vector<std::string> chosen_files_;
  std::string passphrase_file_;
  bool passphrase_file_read_ = false;
};

// Whether a line typed as the answer to a question means Yes: "y" or "yes", in any case, with
// blanks around.
bool IsYes(const std::string& line);

}  // namespace nv::cli
