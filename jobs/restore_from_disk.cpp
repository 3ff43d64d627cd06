// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/restore_from_disk.h"

#include <exception>

#include "jobs/job_messages.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace nv {

std::string CurrentUserQuestion(std::size_t archive_count, const std::string& current_user_name) {
  return std::string("Do you want to restore selected backup") + (archive_count >= 2 ? "s" : "") +
         "\rfor current Windows user? (" + current_user_name + ")";
}

bool RestoreFromDisk::Admit() {
  control().expected_size = -1;
  if (settings().run_skype_after_backup && !dialogs().Confirm(kFinishChatsQuestion)) return false;
  files_ = dialogs().OpenFiles(kOpenBackupTitle, kOpenBackupFilter,
                               std::string(TrimBlanks(settings().backup_path)));
  return !files_.empty();
}

bool RestoreFromDisk::Work() {
  OpenSealedArchives();
  SkypeAccounts& accounts = context().accounts;
  TBackupFile& archive = context().archive;
  // Only an administrator may write another user's data: everybody else restores into his own,
  // also an archive made under another login (his own, from another machine or name).
  for_current_user_ =
      !accounts.IsAdministrator() ||
      dialogs().Confirm(CurrentUserQuestion(files_.size(), accounts.CurrentUserName()));

  EndSkype();
  window().SetEnabled(false);
  window().SetTimerEnabled(false);

  ProgressDisplay& progress = window().CreateProgress();
  progress.SetCaption(kRestoringCaption);
  progress.SetItemMax(static_cast<int>(files_.size()));
  progress.Show();
  Pump();

  // RefreshAccounts checks the same accounts again from this text.
  const std::string& selection = accounts.RebuildSelectedAccountsText();
  if (context().services.store.selected_accounts) {
    context().services.store.selected_accounts(selection);
  }

  const std::string target_dir(kDriveRoot);
  int n = 1;
  for (const std::string& file : files_) {
    progress.SetItemPosition(n++);
    Pump();
    bool restored = false;
    try {
      restored = archive.Restore(file, target_dir, accounts.CurrentUserName(), for_current_user_);
    } catch (const std::exception& raised) {
      progress.Hide();
      dialogs().Error(kErrorRaisedPrefix + FailureText(raised));
      return false;
    }
    if (!restored) {
      progress.Hide();
      // An archive that vanished since it was chosen has no box of the component's own.
      dialogs().Error(WithCause(kRestoreErrorPrefix + file + ")",
                                archive.ErrorCode() == 0 ? archive.ErrorCause() : std::string()));
      return false;
    }
    accounts.RefreshAccounts();
    window().AccountsChanged();
  }
  progress.Hide();
  dialogs().Information(kRestoreSucceeded);
  return true;
}

void RestoreFromDisk::Close() {
  RestartSkypeIfAsked();
  GiveWindowBack();
}

}  // namespace nv
