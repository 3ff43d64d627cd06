// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/backup_to_ftp.h"

#include <utility>

#include "ftp/ftp_session.h"
#include "jobs/job_messages.h"
#include "jobs/job_steps.h"
#include "jobs/local_copy.h"
#include "jobs/old_archives.h"
#include "skype/file_selection.h"

namespace nv {

bool BackupToFtp::Admit() {
  backup_moment_ = clock().Now();
  control().expected_size = -1;
  if (context().accounts.CheckedCount() == 0) {
    dialogs().Information(kNoAccountsSelected);
    return false;
  }
  if (!CheckFtpFields(ftp_fields(), dialogs()) || !CheckFtpAddress()) return false;
  if (const Result<void> sealed = SealArchives(); !sealed) {
    dialogs().Error(sealed.error());
    return false;
  }
  return !settings().confirm_skype_shutdown || dialogs().Confirm(kFinishChatsQuestion);
}

bool BackupToFtp::Open() {
  control().abort_requested = false;
  byte_bar_.emplace(ftp(), window(), control(), context().services.pump);
  auto prepared = PrepareFtpSession(ftp(), ftp_fields());
  if (!prepared) Fail(prepared.error());
  if (!*prepared) return false;
  if (window().IsVisible()) {
    window().SetEnabled(false);
    disabled_window_ = true;
    ProgressDisplay& progress = window().CreateProgress();
    progress.SetItemMax(context().accounts.CheckedCount());
    progress.Show();
    Pump();
  }
  return true;
}

bool BackupToFtp::Work() {
  window().SetTimerEnabled(false);
  FailOnError(EnterFtpFolder(ftp(), ftp_fields()));
  EndSkype();

  bool failed = false;
  // A copy: the folder scans pump messages, and nothing may change the list under the loop.
  std::vector<AccountEntry> checked;
  for (const AccountEntry& entry : context().accounts.Accounts().entries())
    if (entry.checked) checked.push_back(entry);
  for (std::size_t i = 0; i < checked.size(); ++i) {
    if (!SendAccount(std::span<const AccountEntry>(checked).subspan(i), static_cast<int>(i) + 1,
                     failed))
      break;
  }

  const bool aborted = control().abort_requested;
  std::vector<std::string> not_deleted;
  if (!failed && !aborted) {
    ServerArchives server(ftp());
    not_deleted = DeleteOldArchives(server, sent_, settings().keep_backups, context().stamp);
  }
  JobSettingsWriters& store = context().services.store;
  if (!failed && !aborted && store.last_backup) store.last_backup(clock().Now());
  if (window().IsVisible()) {
    if (ProgressDisplay* progress = window().Progress()) progress->Hide();
    Pump();
  }
  CloseFtpSession(ftp(), clock());
  if (!not_backed_up_.empty()) ShowAccountsNotBackedUp(dialogs(), not_backed_up_);
  bool sent = false;
  if (!ftp().Connected() && !failed && !aborted) {
    context().last_backup_moment = clock().Now();
    if (const BackupStamp shown = context().stamp.StampFor(context().last_backup_moment);
        shown.display) {
      window().ShowLastBackup(*shown.display);
    }
    ShowBackupSuccess(dialogs(), kBackupSentToFtp, changed_, not_deleted);
    sent = true;
  }
  if (control().abort_requested) dialogs().Information(kFtpAbortedByUser);
  return sent;
}

bool BackupToFtp::SendAccount(std::span<const AccountEntry> unsent, int n, bool& failed) {
  const AccountEntry& account = unsent.front();
  const SkypeAccounts& accounts = context().accounts;
  TBackupFile& archive = context().archive;
  ProgressDisplay* progress = VisibleProgress();
  if (progress) {
    progress->SetAbortEnabled(false);
    progress->SetCaption(kCompressingCaption);
    progress->SetItemPosition(n);
    Pump();
  }

  SelectAccountFiles(account.name, accounts.Accounts(), accounts.SkypeDataFolder(), dialogs(),
                     context().services.pump, account_file_list_);
  const BackupStamp stamp = context().stamp.StampFor(backup_moment_);
  if (stamp.display) window().ShowLastBackup(*stamp.display);
  const std::string remote_name = ArchiveNameOnServer(account.name, stamp.stamp);
  // The copy is only there to be sent: it goes after the upload, also after a failed one, so no
  // run leaves archives behind in the program's folder.
  LocalCopy local(settings().program_folder + remote_name);
  if (!archive.Backup(account_file_list_, local.path()) || !CheckWrittenArchive(local.path())) {
    // The others are still sent; the end names this one.
    failed = true;
    not_backed_up_.push_back(account);
    return true;
  }
  changed_.insert(changed_.end(), archive.ChangedEntries().begin(), archive.ChangedEntries().end());

  FailOnError(EnterFtpFolder(ftp(), ftp_fields()));

  progress = VisibleProgress();
  if (progress) {
    progress->SetAbortEnabled(true);
    progress->SetCaption(kSendingCaption);
    Pump();
  }
  Result<void> sent = ftp().Put(local.path(), remote_name);
  if (sent && !control().abort_requested) sent = CheckSentSize(ftp(), local.path(), remote_name);
  if (!sent) {
    failed = true;
    local.Remove();
    dialogs().Error(kErrorRaisedPrefix + sent.error() + "\r" + AccountsNotSent(unsent));
    return false;
  }
  local.Remove();
  sent_.push_back({account.name, remote_name});
  // A stopped upload left nothing on the server (the client removes the part it sent), and an
  // archive the server has whole stays: it is a good backup.
  return !control().abort_requested;
}

void BackupToFtp::Close() {
  control().abort_requested = false;
  RestartSkypeIfAsked();
  // The window that was disabled is given back, also should it have been hidden meanwhile.
  GiveWindowBack(disabled_window_);
}

}  // namespace nv
