// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/backup_to_disk.h"

#include "jobs/job_messages.h"
#include "jobs/job_steps.h"
#include "jobs/old_archives.h"
#include "platform/file_system.h"
#include "skype/file_selection.h"

namespace nv {

// Each refusal shows its own box and returns before anything is written or Skype is ended. After a
// false from here, neither Work nor Close runs.
bool BackupToDisk::Admit() {
  if (context().accounts.CheckedCount() == 0) {
    dialogs().Information(kNoAccountsSelected);
    return false;
  }
  if (!IsFolder(settings().backup_path)) {
    dialogs().Information(kBackupFolderMissing);
    return false;
  }
  if (const Result<void> sealed = SealArchives(); !sealed) {
    dialogs().Error(sealed.error());
    return false;
  }
  // Taken before the question, so the time the user needs to answer does not shift the stamp. Work
  // reuses this one moment for every account.
  backup_moment_ = clock().Now();
  return !settings().confirm_skype_shutdown || dialogs().Confirm(kFinishChatsQuestion);
}

bool BackupToDisk::Work() {
  const SkypeAccounts& accounts = context().accounts;
  TBackupFile& archive = context().archive;
  EndSkype();
  window().SetEnabled(false);
  // Close turns the timer and the window on again, also when something below throws.
  window().SetTimerEnabled(false);
  if (window().IsVisible()) {
    ProgressDisplay& progress = window().CreateProgress();
    progress.SetCaption(kSavingCaption);
    progress.SetItemMax(accounts.CheckedCount());
    progress.Show();
  }

  // One account's archive failing (a folder at its name, a name too long for a file) must not cost
  // the others theirs: the loop goes on, and the end names the accounts.
  std::vector<AccountEntry> not_backed_up;
  std::vector<std::string> changed;
  std::vector<WrittenArchive> written;
  // Counts checked accounts only, and failed ones too: with three checked and the second failing,
  // the bar still goes 1, 2, 3.
  int counter = 1;
  // A copy: the folder scans pump messages, and nothing may change the list under the loop.
  const std::vector<AccountEntry> entries = accounts.Accounts().entries();
  for (const AccountEntry& entry : entries) {
    if (!entry.checked) continue;
    if (ProgressDisplay* progress = VisibleProgress()) {
      progress->SetItemPosition(counter);
      Pump();
    }
    SelectAccountFiles(entry.name, accounts.Accounts(), accounts.SkypeDataFolder(), dialogs(),
                       context().services.pump, account_file_list_);
    const std::string stamp = StampAndShow(context().stamp, window(), backup_moment_);
    const std::string archive_name = ArchiveNameInFolder(settings().backup_path, entry.name, stamp);
    // The check runs only on an archive that Backup reported written. When it fails, it has
    // already shown the error and deleted the archive with its volumes.
    if (!archive.Backup(account_file_list_, archive_name) || !CheckWrittenArchive(archive_name)) {
      not_backed_up.push_back(entry);
      ++counter;
      continue;
    }
    changed.insert(changed.end(), archive.ChangedEntries().begin(), archive.ChangedEntries().end());
    written.push_back({entry.name, ArchiveNameOnServer(entry.name, stamp)});
    ++counter;
  }

  // One failure is enough to skip everything below: with two of three accounts written, both new
  // archives stay, no old one is deleted and the last backup moment is unchanged.
  if (!not_backed_up.empty()) {
    if (ProgressDisplay* progress = window().Progress()) progress->Hide();
    ShowAccountsNotBackedUp(dialogs(), not_backed_up);
    return false;
  }
  if (context().services.store.last_backup) context().services.store.last_backup(backup_moment_);
  FolderArchives folder(settings().backup_path);
  const std::vector<std::string> not_deleted =
      DeleteOldArchives(folder, written, settings().keep_backups, context().stamp);
  // Asks for the progress window directly, because the main window may have been hidden since it
  // was created.
  if (ProgressDisplay* progress = window().Progress()) progress->Hide();
  context().last_backup_moment = backup_moment_;
  StampAndShow(context().stamp, window(), backup_moment_);
  if (window().IsVisible()) ShowBackupSuccess(dialogs(), kBackupSucceeded, changed, not_deleted);
  return true;
}

// Runs however Work ends, before the error box of an escaped failure is shown.
void BackupToDisk::Close() {
  RestartSkypeIfAsked();
  GiveWindowBack();
}

}  // namespace nv
