// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/scheduled_backup.h"

#include <exception>
#include <optional>
#include <span>

#include "ftp/ftp_session.h"
#include "jobs/job_messages.h"
#include "jobs/job_steps.h"
#include "jobs/local_copy.h"
#include "jobs/old_archives.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "skype/file_selection.h"

namespace nv {
namespace {

// A message box text on one line, as the tray's tooltip shows it.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

}  // namespace

ScheduledRun ScheduledBackup::RunScheduled() {
  run_ = {};
  checked_.clear();
  sent_.clear();
  not_deleted_.clear();
  Run();
  run_.not_deleted = not_deleted_;
  return run_;
}

bool ScheduledBackup::Work() {
  const SkypeAccounts& accounts = context().accounts;
  if (accounts.CheckedCount() == 0) {
    dialogs().Information(kNoAccountsSelected);
    Record(kNoAccountsSelected);
    return false;
  }
  // Made whatever the destination: a page that cannot connect is refused also for "disk".
  if (!CheckFtpServerFields(ftp_fields(), dialogs())) {
    Record(kNotEnoughFtpData);
    return false;
  }
  const int destination = settings().autobackup_to;
  const bool to_disk = destination == kAutoBackupToDisk || destination == kAutoBackupToDiskAndFtp;
  const bool to_ftp = destination == kAutoBackupToFtp || destination == kAutoBackupToDiskAndFtp;
  // A stored index that names no destination would end Skype and back up nothing.
  if (!to_disk && !to_ftp) {
    Record("\"Backup to:\" names no destination.");
    return false;
  }
  if (const Result<void> sealed = SealArchives(); !sealed) {
    Record(sealed.error());
    return false;
  }
  // A host field that names no server would only fail once Skype is ended and the disk part
  // done: it is refused, as a blank one is, before anything happens.
  if (to_ftp) {
    if (const Result<FtpAddress> address = ReadFtpAddress(ftp_fields()); !address) {
      Fail(address.error());
    }
  }

  backup_moment_ = clock().Now();
  EndSkype();
  // Also when hidden: the tray menu must not start a second job meanwhile.
  window().SetEnabled(false);
  if (window().IsVisible()) {
    window().CreateProgress().Show();
    Pump();
  }
  // A copy: the folder scans pump messages, and nothing may change the list under the loops.
  for (const AccountEntry& entry : accounts.Accounts().entries())
    if (entry.checked) checked_.push_back(entry);
  for (const AccountEntry& entry : checked_) run_.accounts.push_back(entry.name);

  const bool disk_done = !to_disk || DiskPart(!to_ftp);
  const bool ftp_done = !to_ftp || FtpPart(to_disk);
  run_.succeeded = disk_done && ftp_done;
  return run_.succeeded;
}

bool ScheduledBackup::DiskPart(bool disk_alone) {
  if (ProgressDisplay* progress = VisibleProgress()) progress->SetCaption(kCompressingCaption);
  Pump();
  int counter = 1;
  bool failed = false;
  std::vector<WrittenArchive> written;
  for (const AccountEntry& entry : checked_) {
    if (ProgressDisplay* progress = VisibleProgress()) progress->SetItemPosition(counter);
    Pump();
    std::string name;
    const bool done = WriteArchive(entry.name, [&](const std::string& stamp) {
      name = ArchiveNameOnServer(entry.name, stamp);
      return ArchiveNameInFolder(settings().backup_path, entry.name, stamp);
    });
    // A failed account is recorded by name; the others are still backed up.
    if (done) {
      written.push_back({entry.name, std::move(name)});
    } else {
      failed = true;
    }
    ++counter;
  }
  if (failed) {
    if (ProgressDisplay* progress = VisibleProgress(); progress && disk_alone) progress->Hide();
    return false;
  }
  run_.latch = true;
  if (context().services.store.last_backup) context().services.store.last_backup(backup_moment_);
  FolderArchives folder(settings().backup_path);
  for (std::string& failure :
       DeleteOldArchives(folder, written, settings().keep_backups, context().stamp))
    not_deleted_.push_back(std::move(failure));
  context().last_backup_moment = backup_moment_;
  StampAndShow(context().stamp, window(), backup_moment_);
  if (disk_alone && window().IsVisible()) {
    if (ProgressDisplay* progress = window().Progress()) progress->Hide();
    ShowBackupSuccess(dialogs(), kBackupSucceeded, changed_, not_deleted_);
  }
  return true;
}

bool ScheduledBackup::FtpPart(bool disk_and_ftp) {
  FtpClient& ftp = this->ftp();
  control().expected_size = -1;
  FailOnError(CopyFtpSettings(ftp, ftp_fields()));
  if (ProgressDisplay* progress = VisibleProgress()) {
    progress->SetCaption(kConnectingCaption);
    progress->SetItemMax(static_cast<int>(checked_.size()));
  }
  Pump();
  const Result<bool> connected = ConnectFtpSession(ftp);
  if (!connected) Fail(connected.error());
  if (!*connected) {
    Record("no connection to the FTP server.");
    return false;
  }
  FailOnError(EnterFtpFolder(ftp, ftp_fields()));

  bool in_progress = true;
  bool failed = false;
  control().abort_requested = false;
  for (std::size_t i = 0; i < checked_.size(); ++i) {
    in_progress = true;
    if (!SendAccount(i, disk_and_ftp)) {
      failed = true;  // recorded by name; the other accounts are still sent
      continue;
    }
    in_progress = false;
    // A stopped upload left nothing on the server (the client removes the part it sent), and an
    // archive the server has whole stays: it is a good backup.
    if (control().abort_requested) break;
  }

  const bool aborted = control().abort_requested;
  if (!failed && !aborted) {
    ServerArchives server(ftp);
    for (std::string& failure :
         DeleteOldArchives(server, sent_, settings().keep_backups, context().stamp))
      not_deleted_.push_back(std::move(failure));
  }
  JobSettingsWriters& store = context().services.store;
  if (!failed && !aborted && store.last_backup) store.last_backup(clock().Now());
  CloseFtpSession(ftp, clock());
  bool sent = false;
  if (!ftp.Connected() && !failed && !aborted) {
    sent = true;
    context().last_backup_moment = clock().Now();
    StampAndShow(context().stamp, window(), context().last_backup_moment);
    if (!in_progress && window().IsVisible()) {
      if (ProgressDisplay* progress = window().Progress()) progress->Hide();
      ShowBackupSuccess(dialogs(), kBackupSentToFtp, changed_, not_deleted_);
    }
  }
  if (aborted) dialogs().Information(kFtpAbortedByUser);
  if (!sent && !aborted && !failed) Record("the connection to the FTP server did not close.");
  return sent;
}

bool ScheduledBackup::SendAccount(std::size_t index, bool disk_and_ftp) {
  FtpClient& ftp = this->ftp();
  const AccountEntry& entry = checked_[index];
  const std::string unsent = "\r" + AccountsNotSent(std::span(checked_).subspan(index));
  if (!disk_and_ftp) {
    if (ProgressDisplay* progress = VisibleProgress()) {
      progress->SetAbortEnabled(false);
      progress->SetCaption(kCompressingCaption);
      progress->SetItemPosition(static_cast<int>(index) + 1);
    }
    Pump();
  }
  // Removed however this account's turn ends, also when an error escapes.
  std::optional<LocalCopy> transfer_copy;
  std::string remote_name;
  std::string disk_archive;
  const bool written = WriteArchive(entry.name, [&](const std::string& stamp) {
    remote_name = ArchiveNameOnServer(entry.name, stamp);
    disk_archive = ArchiveNameInFolder(settings().backup_path, entry.name, stamp);
    transfer_copy.emplace(settings().program_folder + remote_name);
    return transfer_copy->path();
  });
  if (!written) return false;
  FailOnError(EnterFtpFolder(ftp, ftp_fields()));
  if (ProgressDisplay* progress = VisibleProgress()) {
    progress->SetAbortEnabled(true);
    progress->SetCaption(kSendingCaption);
  }
  Pump();
  // "disk and FTP" sends what the disk part left in the backup folder, so the server holds
  // the same bytes as the disk; the transfer copy only goes away again.
  const std::string& sent = disk_and_ftp ? disk_archive : transfer_copy->path();
  if (const Result<void> put = ftp.Put(sent, remote_name); !put) RaiseAndEnd(put.error(), unsent);
  if (!control().abort_requested) {
    if (const Result<void> whole = CheckSentSize(ftp, sent, remote_name); !whole) {
      RaiseAndEnd(whole.error(), unsent);
    }
  }
  run_.latch = true;
  transfer_copy->Remove();
  sent_.push_back({entry.name, remote_name});
  return true;
}

bool ScheduledBackup::WriteArchive(
    const std::string& account,
    const std::function<std::string(const std::string& stamp)>& path_of) {
  const SkypeAccounts& accounts = context().accounts;
  TBackupFile& archive = context().archive;
  SelectAccountFiles(account, accounts.Accounts(), accounts.SkypeDataFolder(), dialogs(),
                     context().services.pump, account_file_list_);
  bool written = false;
  std::string path;
  try {
    path = path_of(StampAndShow(context().stamp, window(), backup_moment_));
    written = archive.Backup(account_file_list_, path);
  } catch (const std::exception& raised) {
    RaiseAndEnd(FailureText(raised));
  }
  if (written) {
    if (const Result<void> whole = CheckWrittenArchive(path); !whole) {
      Record("the archive of " + PrintableName(account) + " is damaged: " + whole.error());
      return false;
    }
    changed_.insert(changed_.end(), archive.ChangedEntries().begin(),
                    archive.ChangedEntries().end());
  } else {
    const int code = archive.ErrorCode();
    std::string cause = code != 0 ? BackupErrorText(code) : "stopped.";
    if (code != 0 && !archive.ErrorCause().empty()) cause += " " + archive.ErrorCause();
    Record("the archive of " + PrintableName(account) + " was not written: " + cause);
  }
  return written;
}

void ScheduledBackup::RaiseAndEnd(const std::string& message, const std::string& more) {
  if (!window().IsVisible()) window().ShowWindow();
  Record(message);
  EndWithError(kErrorRaisedPrefix + message + more);
}

void ScheduledBackup::Record(const std::string& cause) {
  // The first cause is the one that matters; what follows is its consequence.
  if (run_.failure.empty()) run_.failure = PrintableName(OneLine(cause));
}

void ScheduledBackup::Close() {
  RestartSkypeIfAsked();
  GiveWindowBack();
}

}  // namespace nv
