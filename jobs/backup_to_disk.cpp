// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/backup_to_disk.h"

#include <exception>
#include <system_error>

#include "jobs/closing_steps.h"
#include "jobs/job_steps.h"
#include "platform/file_system.h"
#include "skype/file_selection.h"
#include "skype/process_control.h"

namespace nv {

BackupToDisk::BackupToDisk(JobServices services, const SkypeAccounts& accounts,
                           TBackupFile& archive, const NameStamp& stamp,
                           const SettingsModel& settings, DateTime& last_backup_moment)
    : services_(std::move(services)),
      accounts_(accounts),
      archive_(archive),
      stamp_(stamp),
      settings_(settings),
      last_backup_moment_(last_backup_moment) {}

bool BackupToDisk::Run() {
  Dialogs& dialogs = services_.dialogs;
  if (accounts_.IleZaznaczonych() == 0) {
    dialogs.Information(kNoAccountsSelected);
    return false;
  }
  if (!IsFolder(settings_.backup_path)) {
    dialogs.Information(kBackupFolderMissing);
    return false;
  }
  backup_moment_ = services_.clock.Now();
  if (settings_.confirm_skype_shutdown && !dialogs.Confirm(kFinishChatsQuestion)) return false;

  // The default error box of the program shows what escapes, but only once the closing steps
  // have given the window back and started Skype again.
  try {
    ClosingSteps closing([this] { Close(); });
    return Work();
  } catch (const std::exception& escaped) {
    dialogs.Error(FailureText(escaped));
  }
  return false;
}

bool BackupToDisk::Work() {
  JobWindow& window = services_.window;
  EndSkype(services_);
  window.SetEnabled(false);
  window.SetTimerEnabled(false);
  if (window.IsVisible()) {
    ProgressDisplay& progress = window.CreateProgress();
    progress.SetCaption(kSavingCaption);
    progress.SetItemMax(accounts_.IleZaznaczonych());
    progress.Show();
  }

  // One account's archive failing (a file too large, a name too long for a file) must not cost
  // the others theirs: the loop goes on, and the end names the accounts.
  std::vector<AccountEntry> not_backed_up;
  std::vector<std::string> changed;
  int counter = 1;
  // A copy: the folder scans pump messages, and nothing may change the list under the loop.
  const std::vector<AccountEntry> entries = accounts_.Accounts().entries();
  for (const AccountEntry& entry : entries) {
    if (!entry.checked) continue;
    if (ProgressDisplay* progress = VisibleProgress(window)) {
      progress->SetItemPosition(counter);
      if (services_.pump) services_.pump();
    }
    WybierzFoldery(entry.name, accounts_.Accounts(), accounts_.SkypeDataFolder(), services_.dialogs,
                   services_.pump, account_file_list_);
    const std::string archive_name = ArchiveNameInFolder(
        settings_.backup_path, entry.name, OstatniBackup(stamp_, window, backup_moment_));
    if (!archive_.Backup(account_file_list_, archive_name)) {
      not_backed_up.push_back(entry);
      ++counter;
      continue;
    }
    changed.insert(changed.end(), archive_.ChangedEntries().begin(),
                   archive_.ChangedEntries().end());
    ++counter;
  }

  if (!not_backed_up.empty()) {
    if (ProgressDisplay* progress = window.Progress()) progress->Hide();
    ShowAccountsNotBackedUp(services_.dialogs, not_backed_up);
    return false;
  }
  if (services_.store.last_backup) services_.store.last_backup(backup_moment_);
  if (ProgressDisplay* progress = window.Progress()) progress->Hide();
  last_backup_moment_ = backup_moment_;
  OstatniBackup(stamp_, window, last_backup_moment_);
  if (window.IsVisible()) ShowBackupSuccess(services_.dialogs, kBackupSucceeded, changed);
  return true;
}

void BackupToDisk::Close() {
  JobWindow& window = services_.window;
  if (settings_.run_skype_after_backup) {
    RestartSkype(services_.platform, services_.clock, settings_.skype_path);
  }
  window.SetTimerEnabled(true);
  window.SetEnabled(true);
  window.FreeProgress();
}

}  // namespace nv
