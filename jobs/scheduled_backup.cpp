// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/scheduled_backup.h"

#include <exception>
#include <optional>
#include <span>
#include <stdexcept>

#include "ftp/ftp_session.h"
#include "jobs/closing_steps.h"
#include "jobs/ftp_fields.h"
#include "jobs/job_messages.h"
#include "jobs/job_steps.h"
#include "jobs/local_copy.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "skype/file_selection.h"
#include "skype/process_control.h"

namespace nv {
namespace {

// A failure that ends the job and is shown in the default error box after the closing steps.
class Escaped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The job has told the user already and ends here. Not a std::exception, so nothing on the way
// out shows it a second time.
struct JobEnded {};

void EscapeOnError(const Result<void>& result) {
  if (!result) throw Escaped(result.error());
}

// A message box text on one line, as the tray's tooltip shows it.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

}  // namespace

ScheduledBackup::ScheduledBackup(JobServices services, const SkypeAccounts& accounts,
                                 TBackupFile& archive, const NameStamp& stamp,
                                 const SettingsModel& settings, FtpClient& ftp,
                                 DateTime& last_backup_moment)
    : services_(std::move(services)),
      accounts_(accounts),
      archive_(archive),
      stamp_(stamp),
      settings_(settings),
      ftp_(ftp),
      last_backup_moment_(last_backup_moment) {}

ScheduledRun ScheduledBackup::Run() {
  run_ = {};
  checked_.clear();
  try {
    ClosingSteps closing([this] { Close(); });
    Work();
  } catch (const JobEnded&) {
    // Told already; the closing steps have run.
  } catch (const std::exception& escaped) {
    Fail(FailureText(escaped));
    services_.dialogs.Error(FailureText(escaped));
  }
  return run_;
}

void ScheduledBackup::Work() {
  Dialogs& dialogs = services_.dialogs;
  JobWindow& window = services_.window;
  if (accounts_.IleZaznaczonych() == 0) {
    dialogs.Information(kNoAccountsSelected);
    return Fail(kNoAccountsSelected);
  }
  // Made whatever the destination: a page that cannot connect is refused also for "disk".
  if (!CheckFtpServerFields(FtpFieldsOf(settings_), dialogs)) return Fail(kNotEnoughFtpData);
  const int destination = settings_.autobackup_to;
  const bool to_disk = destination == kAutoBackupToDisk || destination == kAutoBackupToDiskAndFtp;
  const bool to_ftp = destination == kAutoBackupToFtp || destination == kAutoBackupToDiskAndFtp;
  // A stored index that names no destination would end Skype and back up nothing.
  if (!to_disk && !to_ftp) return Fail("\"Backup to:\" names no destination.");

  backup_moment_ = services_.clock.Now();
  EndSkype(services_);
  // Also when hidden: the tray menu must not start a second job meanwhile.
  window.SetEnabled(false);
  if (window.IsVisible()) {
    window.CreateProgress().Show();
    Pump();
  }
  // A copy: the folder scans pump messages, and nothing may change the list under the loops.
  for (const AccountEntry& entry : accounts_.Accounts().entries())
    if (entry.checked) checked_.push_back(entry);

  const bool disk_done = !to_disk || DiskPart(!to_ftp);
  const bool ftp_done = !to_ftp || FtpPart(to_disk);
  run_.succeeded = disk_done && ftp_done;
}

bool ScheduledBackup::DiskPart(bool disk_alone) {
  JobWindow& window = services_.window;
  if (ProgressDisplay* progress = VisibleProgress(window))
    progress->SetCaption(kCompressingCaption);
  Pump();
  int counter = 1;
  bool failed = false;
  for (const AccountEntry& entry : checked_) {
    if (ProgressDisplay* progress = VisibleProgress(window)) progress->SetItemPosition(counter);
    Pump();
    const bool written = WriteArchive(entry.name, [&](const std::string& stamp) {
      return ArchiveNameInFolder(settings_.backup_path, entry.name, stamp);
    });
    // A failed account is recorded by name; the others are still backed up.
    if (!written) failed = true;
    ++counter;
  }
  if (failed) {
    if (ProgressDisplay* progress = VisibleProgress(window); progress && disk_alone)
      progress->Hide();
    return false;
  }
  run_.latch = true;
  if (services_.store.last_backup) services_.store.last_backup(backup_moment_);
  last_backup_moment_ = backup_moment_;
  OstatniBackup(stamp_, window, last_backup_moment_);
  if (disk_alone && window.IsVisible()) {
    if (ProgressDisplay* progress = window.Progress()) progress->Hide();
    ShowBackupSuccess(services_.dialogs, kBackupSucceeded, changed_);
  }
  return true;
}

bool ScheduledBackup::FtpPart(bool disk_and_ftp) {
  JobWindow& window = services_.window;
  Clock& clock = services_.clock;
  window.SetExpectedSize(-1);
  EscapeOnError(CopyFtpSettings(ftp_, FtpFieldsOf(settings_)));
  if (ProgressDisplay* progress = VisibleProgress(window)) {
    progress->SetCaption(kConnectingCaption);
    progress->SetItemMax(static_cast<int>(checked_.size()));
  }
  Pump();
  const Result<bool> connected = ConnectFtpSession(ftp_);
  if (!connected) throw Escaped(connected.error());
  if (!*connected) {
    Fail("no connection to the FTP server.");
    return false;
  }
  EscapeOnError(EnterFtpFolder(ftp_, FtpFieldsOf(settings_)));

  bool in_progress = true;
  int counter = 1;
  bool failed = false;
  window.SetAbortRequested(false);
  for (std::size_t i = 0; i < checked_.size(); ++i) {
    const AccountEntry& entry = checked_[i];
    const std::string unsent = "\r" + AccountsNotSent(std::span(checked_).subspan(i));
    in_progress = true;
    if (!disk_and_ftp) {
      if (ProgressDisplay* progress = VisibleProgress(window)) {
        progress->SetAbortEnabled(false);
        progress->SetCaption(kCompressingCaption);
        progress->SetItemPosition(counter);
      }
      Pump();
    }
    // Removed however this account's turn ends, also when an error escapes.
    std::optional<LocalCopy> transfer_copy;
    std::string remote_name;
    std::string disk_archive;
    const bool written = WriteArchive(entry.name, [&](const std::string& stamp) {
      remote_name = ArchiveNameOnServer(entry.name, stamp);
      disk_archive = ArchiveNameInFolder(settings_.backup_path, entry.name, stamp);
      transfer_copy.emplace(settings_.program_folder + remote_name);
      return transfer_copy->path();
    });
    if (!written) {
      failed = true;  // recorded by name; the other accounts are still sent
      ++counter;
      continue;
    }
    EscapeOnError(EnterFtpFolder(ftp_, FtpFieldsOf(settings_)));
    if (ProgressDisplay* progress = VisibleProgress(window)) {
      progress->SetAbortEnabled(true);
      progress->SetCaption(kSendingCaption);
    }
    Pump();
    // "disk and FTP" sends what the disk part left in the backup folder, so the server holds
    // the same bytes as the disk; the transfer copy only goes away again.
    const std::string& sent = disk_and_ftp ? disk_archive : transfer_copy->path();
    if (const Result<void> put = ftp_.Put(sent, remote_name); !put)
      RaiseAndEnd(put.error(), unsent);
    if (!window.AbortRequested()) {
      if (const Result<void> whole = CheckSentSize(ftp_, sent, remote_name); !whole) {
        RaiseAndEnd(whole.error(), unsent);
      }
    }
    in_progress = false;
    run_.latch = true;
    transfer_copy->Remove();
    // A stopped upload left nothing on the server (the client removes the part it sent), and an
    // archive the server has whole stays: it is a good backup.
    if (window.AbortRequested()) break;
    ++counter;
  }

  const bool aborted = window.AbortRequested();
  if (!failed && !aborted && services_.store.last_backup) services_.store.last_backup(clock.Now());
  CloseFtpSession(ftp_, clock);
  bool sent = false;
  if (!ftp_.Connected() && !failed && !aborted) {
    sent = true;
    last_backup_moment_ = clock.Now();
    OstatniBackup(stamp_, window, last_backup_moment_);
    if (!in_progress && window.IsVisible()) {
      if (ProgressDisplay* progress = window.Progress()) progress->Hide();
      ShowBackupSuccess(services_.dialogs, kBackupSentToFtp, changed_);
    }
  }
  if (aborted) services_.dialogs.Information(kFtpAbortedByUser);
  if (!sent && !aborted && !failed) Fail("the connection to the FTP server did not close.");
  return sent;
}

bool ScheduledBackup::WriteArchive(
    const std::string& account,
    const std::function<std::string(const std::string& stamp)>& path_of) {
  WybierzFoldery(account, accounts_.Accounts(), accounts_.SkypeDataFolder(), services_.dialogs,
                 services_.pump, account_file_list_);
  bool written = false;
  try {
    written = archive_.Backup(account_file_list_,
                              path_of(OstatniBackup(stamp_, services_.window, backup_moment_)));
  } catch (const std::exception& raised) {
    RaiseAndEnd(FailureText(raised));
  }
  if (written) {
    changed_.insert(changed_.end(), archive_.ChangedEntries().begin(),
                    archive_.ChangedEntries().end());
  }
  if (!written) {
    const int code = archive_.ErrorCode();
    std::string cause = code != 0 ? BackupErrorText(code) : "stopped.";
    if (code != 0 && !archive_.ErrorCause().empty()) cause += " " + archive_.ErrorCause();
    Fail("the archive of " + PrintableName(account) + " was not written: " + cause);
  }
  return written;
}

void ScheduledBackup::RaiseAndEnd(const std::string& message, const std::string& more) {
  if (!services_.window.IsVisible()) services_.window.ShowWindow();
  services_.dialogs.Error(kErrorRaisedPrefix + message + more);
  Fail(message);
  throw JobEnded{};
}

void ScheduledBackup::Pump() {
  if (services_.pump) services_.pump();
}

void ScheduledBackup::Fail(const std::string& cause) {
  // The first cause is the one that matters; what follows is its consequence.
  if (run_.failure.empty()) run_.failure = PrintableName(OneLine(cause));
}

void ScheduledBackup::Close() {
  JobWindow& window = services_.window;
  window.SetTimerEnabled(true);
  if (settings_.run_skype_after_backup) {
    RestartSkype(services_.platform, services_.clock, settings_.skype_path);
  }
  window.SetEnabled(true);
  window.FreeProgress();
}

}  // namespace nv
