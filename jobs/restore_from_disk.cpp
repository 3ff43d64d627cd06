// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/restore_from_disk.h"

#include <exception>
#include <string_view>

#include "jobs/closing_steps.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "skype/process_control.h"

namespace nv {
std::string CurrentUserQuestion(std::size_t archive_count, const std::string& current_user_name) {
  return std::string("Do you want to restore selected backup") + (archive_count >= 2 ? "s" : "") +
         "\rfor current Windows user? (" + current_user_name + ")";
}

RestoreFromDisk::RestoreFromDisk(JobServices services, SkypeAccounts& accounts,
                                 TBackupFile& archive, const SettingsModel& settings)
    : services_(std::move(services)), accounts_(accounts), archive_(archive), settings_(settings) {}

bool RestoreFromDisk::Run() {
  Dialogs& dialogs = services_.dialogs;
  services_.window.SetExpectedSize(-1);
  if (settings_.run_skype_after_backup && !dialogs.Confirm(kFinishChatsQuestion)) return false;
  const std::vector<std::string> files = dialogs.OpenFiles(
      kOpenBackupTitle, kOpenBackupFilter, std::string(TrimBlanks(settings_.backup_path)));
  if (files.empty()) return false;

  // What escapes is shown once the closing steps have given the window back.
  try {
    ClosingSteps closing([this] { Close(); });
    return Work(files);
  } catch (const std::exception& escaped) {
    dialogs.Error(FailureText(escaped));
  }
  return false;
}

bool RestoreFromDisk::Work(const std::vector<std::string>& files) {
  Dialogs& dialogs = services_.dialogs;
  JobWindow& window = services_.window;
  // Only an administrator may write another user's data: everybody else restores into his own,
  // also an archive made under another login (his own, from another machine or name).
  for_current_user_ =
      !accounts_.IsAdministrator() ||
      dialogs.Confirm(CurrentUserQuestion(files.size(), accounts_.CurrentUserName()));

  TerminateByExeName(services_.platform, kSkypeExeName);
  services_.clock.Sleep(150);
  window.SetEnabled(false);
  window.SetTimerEnabled(false);

  ProgressDisplay& progress = window.CreateProgress();
  progress.SetCaption(kRestoringCaption);
  progress.SetItemMax(static_cast<int>(files.size()));
  progress.Show();
  if (services_.pump) services_.pump();

  // OdswiezKonta checks the same accounts again from this text.
  const std::string& selection = accounts_.RebuildSelectedAccountsText();
  if (services_.store.selected_accounts) services_.store.selected_accounts(selection);

  const std::string target_dir(kDriveRoot);
  int n = 1;
  for (const std::string& file : files) {
    progress.SetItemPosition(n++);
    if (services_.pump) services_.pump();
    bool restored = false;
    try {
      restored = archive_.Restore(file, target_dir, accounts_.CurrentUserName(), for_current_user_);
    } catch (const std::exception& raised) {
      progress.Hide();
      dialogs.Error(kErrorRaisedPrefix + FailureText(raised));
      return false;
    }
    if (!restored) {
      progress.Hide();
      // An archive that vanished since it was chosen has no box of the component's own.
      dialogs.Error(WithCause(kRestoreErrorPrefix + file + ")",
                              archive_.ErrorCode() == 0 ? archive_.ErrorCause() : std::string()));
      return false;
    }
    accounts_.OdswiezKonta();
    window.AccountsChanged();
  }
  progress.Hide();
  dialogs.Information(kRestoreSucceeded);
  return true;
}

void RestoreFromDisk::Close() {
  JobWindow& window = services_.window;
  if (settings_.run_skype_after_backup) {
    RestartSkype(services_.platform, services_.clock, settings_.skype_path);
  }
  window.SetEnabled(true);
  window.SetTimerEnabled(true);
  window.FreeProgress();
}

}  // namespace nv
