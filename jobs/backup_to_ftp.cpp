// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/backup_to_ftp.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "ftp/ftp_session.h"
#include "jobs/closing_steps.h"
#include "jobs/ftp_fields.h"
#include "jobs/ftp_job_window.h"
#include "jobs/job_steps.h"
#include "jobs/local_copy.h"
#include "skype/file_selection.h"
#include "skype/process_control.h"

namespace nv {

namespace {

// A failure that ends the job; the program's error box shows it after the clean-up.
[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

}  // namespace

BackupToFtp::BackupToFtp(JobServices services, const SkypeAccounts& accounts, TBackupFile& archive,
                         const NameStamp& stamp, const SettingsModel& settings,
                         DateTime& last_backup_moment, FtpClient& client)
    : services_(std::move(services)),
      accounts_(accounts),
      archive_(archive),
      stamp_(stamp),
      settings_(settings),
      last_backup_moment_(last_backup_moment),
      client_(client) {}

bool BackupToFtp::Run() {
  Dialogs& dialogs = services_.dialogs;
  JobWindow& window = services_.window;
  backup_moment_ = services_.clock.Now();
  window.SetExpectedSize(-1);
  if (accounts_.IleZaznaczonych() == 0) {
    dialogs.Information(kNoAccountsSelected);
    return false;
  }
  if (!CheckFtpFields(FtpFieldsOf(settings_), dialogs)) return false;
  if (settings_.confirm_skype_shutdown && !dialogs.Confirm(kFinishChatsQuestion)) return false;
  window.SetAbortRequested(false);
  FtpProgressBinding byte_bar(client_, window, services_.pump);

  try {
    auto prepared = PrepareFtpSession(client_, FtpFieldsOf(settings_));
    if (!prepared) Fail(prepared.error());
    if (!*prepared) return false;
    if (window.IsVisible()) {
      window.SetEnabled(false);
      disabled_window_ = true;
      ProgressDisplay& progress = window.CreateProgress();
      progress.SetItemMax(accounts_.IleZaznaczonych());
      progress.Show();
      if (services_.pump) services_.pump();
    }
    ClosingSteps clean_up([this] { CleanUp(); });
    return Work();
  } catch (const std::exception& escaped) {
    dialogs.Error(FailureText(escaped));
  }
  return false;
}

bool BackupToFtp::Work() {
  JobWindow& window = services_.window;
  window.SetTimerEnabled(false);
  if (auto entered = EnterFtpFolder(client_, FtpFieldsOf(settings_)); !entered)
    Fail(entered.error());
  TerminateByExeName(services_.platform, kSkypeExeName);
  services_.clock.Sleep(150);

  bool failed = false;
  // A copy: the folder scans pump messages, and nothing may change the list under the loop.
  std::vector<AccountEntry> checked;
  for (const AccountEntry& entry : accounts_.Accounts().entries())
    if (entry.checked) checked.push_back(entry);
  for (std::size_t i = 0; i < checked.size(); ++i) {
    if (!SendAccount(std::span<const AccountEntry>(checked).subspan(i), static_cast<int>(i) + 1,
                     failed))
      break;
  }

  const bool aborted = window.AbortRequested();
  if (!failed && !aborted && services_.store.last_backup) {
    services_.store.last_backup(services_.clock.Now());
  }
  if (window.IsVisible()) {
    if (ProgressDisplay* progress = window.Progress()) progress->Hide();
    if (services_.pump) services_.pump();
  }
  CloseFtpSession(client_, services_.clock);
  if (!not_backed_up_.empty()) ShowAccountsNotBackedUp(services_.dialogs, not_backed_up_);
  bool sent = false;
  if (!client_.Connected() && !failed && !aborted) {
    last_backup_moment_ = services_.clock.Now();
    if (const BackupStamp shown = stamp_.OstatniBackup(last_backup_moment_); shown.display) {
      window.ShowLastBackup(*shown.display);
    }
    ShowBackupSuccess(services_.dialogs, kBackupSentToFtp, changed_);
    sent = true;
  }
  if (window.AbortRequested()) services_.dialogs.Information(kFtpAbortedByUser);
  return sent;
}

bool BackupToFtp::SendAccount(std::span<const AccountEntry> unsent, int n, bool& failed) {
  const AccountEntry& account = unsent.front();
  const std::string& account_name = account.name;
  JobWindow& window = services_.window;
  ProgressDisplay* progress = window.IsVisible() ? window.Progress() : nullptr;
  if (progress) {
    progress->SetAbortEnabled(false);
    progress->SetCaption(kCompressingCaption);
    progress->SetItemPosition(n);
    if (services_.pump) services_.pump();
  }

  WybierzFoldery(account_name, accounts_.Accounts(), accounts_.SkypeDataFolder(), services_.dialogs,
                 services_.pump, account_file_list_);
  const BackupStamp stamp = stamp_.OstatniBackup(backup_moment_);
  if (stamp.display) window.ShowLastBackup(*stamp.display);
  const std::string remote_name = ArchiveNameOnServer(account_name, stamp.stamp);
  // The copy is only there to be sent: it goes after the upload, also after a failed one, so no
  // run leaves archives behind in the program's folder.
  LocalCopy local(settings_.program_folder + remote_name);
  if (!archive_.Backup(account_file_list_, local.path())) {
    // The others are still sent; the end names this one.
    failed = true;
    not_backed_up_.push_back(account);
    return true;
  }
  changed_.insert(changed_.end(), archive_.ChangedEntries().begin(),
                  archive_.ChangedEntries().end());

  if (auto entered = EnterFtpFolder(client_, FtpFieldsOf(settings_)); !entered)
    Fail(entered.error());

  progress = window.IsVisible() ? window.Progress() : nullptr;
  if (progress) {
    progress->SetAbortEnabled(true);
    progress->SetCaption(kSendingCaption);
    if (services_.pump) services_.pump();
  }
  Result<void> sent = client_.Put(local.path(), remote_name);
  if (sent && !window.AbortRequested()) sent = CheckSentSize(client_, local.path(), remote_name);
  if (!sent) {
    failed = true;
    local.Remove();
    services_.dialogs.Error(kErrorRaisedPrefix + sent.error() + "\r" + AccountsNotSent(unsent));
    return false;
  }
  local.Remove();
  // A stopped upload left nothing on the server (the client removes the part it sent), and an
  // archive the server has whole stays: it is a good backup.
  return !window.AbortRequested();
}

void BackupToFtp::CleanUp() {
  JobWindow& window = services_.window;
  window.SetAbortRequested(false);
  if (settings_.run_skype_after_backup) {
    RestartSkype(services_.platform, services_.clock, settings_.skype_path);
  }
  window.SetTimerEnabled(true);
  // The window that was disabled is given back, also should it have been hidden meanwhile.
  if (disabled_window_) window.SetEnabled(true);
  window.FreeProgress();
}

}  // namespace nv
