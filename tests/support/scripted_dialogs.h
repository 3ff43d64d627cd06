// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace nv::test {

// A Dialogs that records every box it is asked to show and answers from a script, so tests
// never block on a modal box.
class ScriptedDialogs final : public Dialogs {
 public:
  enum class Kind {
    kInformation,
    kWarning,
    kError,
    kConfirm,
    kOkCancel,
    kOpenFiles,
    kPickFolder,
    kPassphrase,
    kNewPassphrase,
    kSaveFile,
  };
  struct Shown {
    Kind kind;
    std::string text;  // the message, or the title of a file or folder dialog
    bool operator==(const Shown&) const = default;
  };

  // Answers for Confirm and OkCancel, in order; once they run out, `default_answer` is used.
  void QueueAnswer(bool yes) { answers_.push_back(yes); }
  void SetDefaultAnswer(bool yes) { default_answer_ = yes; }
  // The result of the next OpenFiles call (empty: cancelled).
  void QueueOpenFiles(std::vector<std::string> files) { open_files_.push_back(std::move(files)); }
  // The result of the next PickFolder call (no value: cancelled).
  void QueuePickFolder(std::optional<std::string> folder) { folders_.push_back(std::move(folder)); }

  // The answers of the next passphrase boxes, in order (no value: cancelled); once they run out
  // the boxes are cancelled.
  void QueuePassphrase(std::optional<std::string> passphrase) {
    passphrases_.push_back(std::move(passphrase));
  }
  // The result of the next SaveFile call (no value: cancelled).
  void QueueSaveFile(std::optional<std::string> file) { save_files_.push_back(std::move(file)); }

  const std::vector<Shown>& shown() const { return shown_; }
  // The texts of the boxes of one kind, in order.
  std::vector<std::string> Texts(Kind kind) const;
  // The folder that the last OpenFiles call was asked to open in, and its filter.
  const std::string& last_open_folder() const { return last_open_folder_; }
  const std::string& last_filter() const { return last_filter_; }
  const std::string& last_pick_start() const { return last_pick_start_; }
  void Clear() { shown_.clear(); }

  void Information(const std::string& text) override;
  void Warning(const std::string& text) override;
  void Error(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  bool OkCancel(const std::string& text) override;
  std::vector<std::string> OpenFiles(const std::string& title, const std::string& filter,
                                     const std::string& folder) override;
  std::optional<std::string> PickFolder(const std::string& title,
                                        const std::string& start) override;
  std::optional<std::string> AskPassphrase(const std::string& text) override;
  std::optional<std::string> AskNewPassphrase(const std::string& text) override;
  std::optional<std::string> SaveFile(const std::string& title, const std::string& filter,
                                      const std::string& folder) override;

 private:
  bool NextAnswer();

  std::vector<Shown> shown_;
  std::deque<bool> answers_;
  bool default_answer_ = true;
  std::deque<std::vector<std::string>> open_files_;
  std::deque<std::optional<std::string>> folders_;
  std::deque<std::optional<std::string>> passphrases_;
  std::deque<std::optional<std::string>> save_files_;
  std::string last_open_folder_;
  std::string last_filter_;
  std::string last_pick_start_;
};

}  // namespace nv::test
