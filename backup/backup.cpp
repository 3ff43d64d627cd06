// SPDX-License-Identifier: GPL-3.0-or-later
#include "backup/backup.h"

#include <string_view>

#include "platform/text.h"

namespace nv {
namespace {

// Turns the error codes and causes of a backup or restore into texts for a person, and passes
// these, progress and disk requests to the owner. An event handler is called when one is set;
// otherwise errors and disk requests go to the dialogs, while progress is dropped. Single errors
// and the lists of files left out meet in Report, which makes that choice. continue_flag_ is
// shared: progress and disk requests both hand it to the owner's handler, and AskForDisk returns
// its value.
constexpr std::string_view kDiskPrompt = "Please insert disk %s and click OK to continue.";
constexpr std::string_view kRefusedHeading =
    "These files were not restored because their paths are not safe here:";
constexpr std::string_view kUnwritableHeading =
    "These files were not restored because their folders cannot be written:";
constexpr std::size_t kRefusedNamesShown = 20;

}  // namespace

std::string BackupErrorText(int code) {
  switch (code) {
    case kErrorReadFile:
      return "Cannot read file.";
    case kErrorOverwrite:
      return "Overwriting file failed.";
    case kErrorReadArchive:
      return "Cannot read archive.";
    case kErrorWriteArchive:
      return "Cannot write to archive.";
    case kErrorArchiveType:
      return "Invalid archive type.";
    case kErrorCompression:
      return "Compression error.";
    case kErrorTempFile:
      return "Cannot create temporary file to save the file IDs.";
    case kErrorUnsafeEntries:
      return std::string(kRefusedHeading);
    case kErrorUnwritableEntries:
      return std::string(kUnwritableHeading);
    default:
      return {};
  }
}

std::string WithCause(std::string text, const std::string& cause) {
  if (!cause.empty()) text += "\r" + PrintableName(cause);
  return text;
}

// The cast gives null for an exception of another type, which then has its message shown without a
// cause.
std::string FailureText(const std::exception& failure) {
  const auto* backup = dynamic_cast<const BackupException*>(&failure);
  return WithCause(failure.what(), backup != nullptr ? backup->cause() : std::string());
}

TBackupFile::TBackupFile(Platform& platform, Dialogs& dialogs, MessagePump pump)
    : platform_(platform), dialogs_(dialogs), pump_(std::move(pump)) {}

// Only the change into bmIncremental sets the flag. Setting that mode again leaves the flag as it
// is, and leaving the mode does not clear it.
void TBackupFile::SetBackupMode(TBackupMode mode) {
  if (mode == bmIncremental && backup_mode_ != bmIncremental) set_archive_flag_ = true;
  backup_mode_ = mode;
}

void TBackupFile::ReportError(int code) {
  // The system's reason goes on a line of its own, so the first line stays the known text.
  Report(code, WithCause(BackupErrorText(code), error_cause_));
}

void TBackupFile::Report(int code, const std::string& text) {
  if (OnError) {
    OnError(*this, code, text);
  } else {
    dialogs_.Error(text);
  }
}

// The heading, then enough lines to recognise what was left out without an endless box.
void TBackupFile::ReportLines(int code, const std::vector<std::string>& lines) {
  // With 25 lines the text has the heading, the first 20 and then "(5 more)"; with exactly 20
  // there is no closing line.
  std::string text = BackupErrorText(code);
  for (std::size_t i = 0; i < lines.size() && i < kRefusedNamesShown; ++i)
    text += "\r" + PrintableName(lines[i]);
  if (lines.size() > kRefusedNamesShown)
    text += "\r(" + std::to_string(lines.size() - kRefusedNamesShown) + " more)";
  Report(code, text);
}

void TBackupFile::ReportRefused() { ReportLines(kErrorUnsafeEntries, refused_); }

void TBackupFile::ReportUnwritable() {
  std::vector<std::string> lines;
  for (const auto& [name, reason] : unwritable_) lines.push_back(name + " (" + reason + ")");
  ReportLines(kErrorUnwritableEntries, lines);
}

void TBackupFile::Progress(const std::string& filename) {
  if (OnProgress)
    OnProgress(*this, filename, ProgressPercent(bytes_done_, total_bytes_), continue_flag_);
}

void TBackupFile::Pump() {
  if (pump_) pump_();
}

bool TBackupFile::AskForDisk(int disk) {
  if (OnNeedDisk) {
    OnNeedDisk(*this, static_cast<std::uint16_t>(disk), continue_flag_);
  } else {
    std::string text(kDiskPrompt);
    // The prompt must keep its "%s": without it find gives npos and replace throws.
    text.replace(text.find("%s"), 2, std::to_string(disk));
    // The answer is stored as well as returned, so after a Cancel continue_flag_ stays false
    // beyond this call.
    continue_flag_ = dialogs_.OkCancel(text);
  }
  return continue_flag_;
}

}  // namespace nv
