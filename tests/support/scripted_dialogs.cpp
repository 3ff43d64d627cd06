// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/scripted_dialogs.h"

namespace nv::test {

// Each box function first appends its kind and text to shown_, then returns a scripted result, so
// cancelled boxes are recorded too. Confirm and OkCancel draw from one queue of answers, and both
// passphrase boxes from another, so a test must queue values in the order in which the boxes will
// appear, whichever of the two kinds comes next. File and folder boxes also keep the filter or
// starting folder they were given, for tests to check afterwards.
std::vector<std::string> ScriptedDialogs::Texts(Kind kind) const {
  std::vector<std::string> texts;
  for (const Shown& box : shown_) {
    if (box.kind == kind) texts.push_back(box.text);
  }
  return texts;
}

void ScriptedDialogs::Information(const std::string& text) {
  shown_.push_back({Kind::kInformation, text});
}
void ScriptedDialogs::Warning(const std::string& text) { shown_.push_back({Kind::kWarning, text}); }
void ScriptedDialogs::Error(const std::string& text) { shown_.push_back({Kind::kError, text}); }

bool ScriptedDialogs::Confirm(const std::string& text) {
  shown_.push_back({Kind::kConfirm, text});
  return NextAnswer();
}

bool ScriptedDialogs::OkCancel(const std::string& text) {
  shown_.push_back({Kind::kOkCancel, text});
  return NextAnswer();
}

std::vector<std::string> ScriptedDialogs::OpenFiles(const std::string& title,
                                                    const std::string& filter,
                                                    const std::string& folder) {
  shown_.push_back({Kind::kOpenFiles, title});
  last_filter_ = filter;
  last_open_folder_ = folder;
  // An exhausted script looks like a cancelled box: both give an empty list.
  if (open_files_.empty()) return {};
  std::vector<std::string> files = std::move(open_files_.front());
  open_files_.pop_front();
  return files;
}

std::optional<std::string> ScriptedDialogs::PickFolder(const std::string& title,
                                                       const std::string& start) {
  shown_.push_back({Kind::kPickFolder, title});
  last_pick_start_ = start;
  if (folders_.empty()) return std::nullopt;
  std::optional<std::string> folder = std::move(folders_.front());
  folders_.pop_front();
  return folder;
}

namespace {

// Takes the front entry of a queue. With "a" and then no value queued, the first call gives "a",
// the second consumes the queued cancel, and later calls give no value because the queue is empty.
std::optional<std::string> Next(std::deque<std::optional<std::string>>& queue) {
  if (queue.empty()) return std::nullopt;
  std::optional<std::string> next = std::move(queue.front());
  queue.pop_front();
  return next;
}

}  // namespace

std::optional<std::string> ScriptedDialogs::AskPassphrase(const std::string& text) {
  shown_.push_back({Kind::kPassphrase, text});
  return Next(passphrases_);
}

std::optional<std::string> ScriptedDialogs::AskNewPassphrase(const std::string& text) {
  shown_.push_back({Kind::kNewPassphrase, text});
  return Next(passphrases_);
}

std::optional<std::string> ScriptedDialogs::SaveFile(const std::string& title,
                                                     const std::string& filter,
                                                     const std::string& folder) {
  shown_.push_back({Kind::kSaveFile, title});
  last_filter_ = filter;
  // Shared with OpenFiles, so last_open_folder() and last_filter() describe whichever of the two
  // ran last.
  last_open_folder_ = folder;
  return Next(save_files_);
}

bool ScriptedDialogs::NextAnswer() {
  // The default is not consumed: it answers every further box until a new answer is queued.
  if (answers_.empty()) return default_answer_;
  const bool answer = answers_.front();
  answers_.pop_front();
  return answer;
}

}  // namespace nv::test
