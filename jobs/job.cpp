// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/job.h"

#include <exception>

#include "backup/archive_io.h"
#include "backup/format.h"
#include "jobs/archive_events.h"
#include "jobs/archive_keys.h"
#include "jobs/job_steps.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "skype/process_control.h"

namespace nv {

namespace {

// The job has told the user already and ends here. Not a std::exception, so nothing on the way
// out shows it a second time.
struct JobEnded {};

// The pause after ending Skype, so its files are let go before they are read or replaced.
constexpr int kSkypeEndedPauseMs = 150;

}  // namespace

Job::~Job() {
  context_.archive.SetArchiveKeys(nullptr);
  context_.archive.SetSealRecipient(std::nullopt);
}

Result<void> Job::SealArchives() {
  context_.archive.SetSealRecipient(std::nullopt);
  if (TrimBlanks(settings().seal_for).empty()) return {};
  auto key = ParsePublicKeyLine(settings().seal_for);
  if (!key) {
    return MakeError("\"Seal archives for:\" holds no public key line that can seal archives:\r" +
                     key.error() + "\rNothing was backed up.");
  }
  context_.archive.SetSealRecipient(*key);
  return {};
}

void Job::OpenSealedArchives() {
  std::string* remembered = context_.private_key_file;
  auto writer = context_.services.store.private_key_file;
  keys_ = std::make_unique<AskedArchiveKeys>(
      dialogs(), remembered != nullptr ? *remembered : settings().private_key_file,
      [remembered, writer](const std::string& path) {
        if (remembered != nullptr) *remembered = path;
        if (writer) writer(path);
      });
  context_.archive.SetArchiveKeys(keys_.get());
}

bool Job::Run() {
  if (!Admit()) return false;
  try {
    if (!Open()) return false;
    // The box of what escapes comes only once the closing steps have given the window back and
    // started Skype again.
    struct Closing {
      Job& job;
      ~Closing() { job.Close(); }
    } closing{*this};
    return Work();
  } catch (const JobEnded&) {
    // Told already; the closing steps have run.
  } catch (const std::exception& escaped) {
    const std::string cause = FailureText(escaped);
    Escaped(cause);
    dialogs().Error(cause);
  }
  return false;
}

void Job::EndWithError(const std::string& text) {
  dialogs().Error(text);
  throw JobEnded{};
}

bool Job::CheckFtpAddress() {
  const Result<FtpAddress> address = ReadFtpAddress(ftp_fields_);
  if (!address) dialogs().Error(address.error());
  return address.ok();
}

void Job::EndSkype() {
  TerminateSkype(context_.services.platform, kSkypeExeName, settings().skype_path);
  clock().Sleep(kSkypeEndedPauseMs);
}

void Job::RestartSkypeIfAsked() {
  if (settings().run_skype_after_backup) {
    RestartSkype(context_.services.platform, clock(), settings().skype_path);
  }
}

void Job::GiveWindowBack(bool enable_window) {
  window().SetTimerEnabled(true);
  if (enable_window) window().SetEnabled(true);
  window().FreeProgress();
}

void Job::Pump() {
  if (context_.services.pump) context_.services.pump();
}

Result<void> Job::CheckWrittenArchive(const std::string& path) {
  if (!settings().check_archives) return {};
  // A sealed archive is read back with the key it was just sealed with: no secret is needed.
  std::optional<KnownArchiveKey> known;
  if (const ArchiveSeal* seal = context_.archive.LastSeal()) known.emplace(*seal);
  Result<void> read = ReadArchiveBack(path, context_.services.pump, known ? &*known : nullptr);
  if (read) return read;
  ReportArchiveError(window(), dialogs(), kErrorReadArchive, read.error());
  for (int disk = 2; disk <= format::kMaxVolumes; ++disk) {
    const std::string volume = VolumeFileName(path, VolumeDigits(disk));
    if (!PathExists(volume)) break;
    (void)RemoveFile(volume);
  }
  if (PathExists(path)) (void)RemoveFile(path);
  return read;
}

ProgressDisplay* Job::VisibleProgress() {
  return window().IsVisible() ? window().Progress() : nullptr;
}

}  // namespace nv
