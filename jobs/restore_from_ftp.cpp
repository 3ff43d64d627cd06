// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/restore_from_ftp.h"

#include <cctype>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "ftp/ftp_session.h"
#include "jobs/closing_steps.h"
#include "jobs/ftp_fields.h"
#include "jobs/ftp_job_window.h"
#include "jobs/local_copy.h"
#include "jobs/restore_from_disk.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "skype/process_control.h"

namespace nv {

namespace {

// A failure that ends the job; the program's error box shows it after the clean-ups.
[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

constexpr char kMask[] = "*.bck";
// The pauses that let the user read the listing's caption.
constexpr int kListingPauseMs = 3000;
constexpr int kAfterListingPauseMs = 1000;

}  // namespace

std::optional<std::string> LocalArchiveName(const std::string& entry) {
  const std::size_t delimiter = entry.find_last_of("/\\");
  std::string name = delimiter == std::string::npos ? entry : entry.substr(delimiter + 1);
  if (name == "." || name == ".." || name.find('\0') != std::string::npos) return std::nullopt;
  // Only archives were asked for; any other name could replace a file the program keeps in its
  // folder.
  constexpr std::string_view kExtension = ".bck";
  if (name.size() <= kExtension.size()) return std::nullopt;
  const std::string_view extension = std::string_view(name).substr(name.size() - kExtension.size());
  for (std::size_t i = 0; i < kExtension.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(extension[i])) != kExtension[i])
      return std::nullopt;
  }
  return name;
}

RestoreFromFtp::RestoreFromFtp(JobServices services, SkypeAccounts& accounts, TBackupFile& archive,
                               const SettingsModel& settings, FtpClient& client,
                               ArchiveChooser& chooser)
    : services_(std::move(services)),
      accounts_(accounts),
      archive_(archive),
      settings_(settings),
      client_(client),
      chooser_(chooser) {}

bool RestoreFromFtp::Run() {
  Dialogs& dialogs = services_.dialogs;
  if (!CheckFtpFields(FtpFieldsOf(settings_), dialogs)) return false;
  if (settings_.run_skype_after_backup && !dialogs.Confirm(kFinishChatsQuestion)) return false;
  FtpProgressBinding byte_bar(client_, services_.window, services_.pump);

  try {
    ClosingSteps outer([this] { OuterCleanUp(); });
    return Work();
  } catch (const std::exception& escaped) {
    dialogs.Error(FailureText(escaped));
  }
  return false;
}

bool RestoreFromFtp::Work() {
  JobWindow& window = services_.window;
  Dialogs& dialogs = services_.dialogs;
  window.SetTimerEnabled(false);
  auto prepared = PrepareFtpSession(client_, FtpFieldsOf(settings_));
  if (!prepared) Fail(prepared.error());
  if (!*prepared) return false;

  ClosingSteps inner([this] { InnerCleanUp(); });
  window.SetEnabled(false);
  ProgressDisplay& progress = window.CreateProgress();
  progress.SetCaption(kCheckingCaption);
  progress.SetBarMax(2);
  progress.SetBarPosition(2);
  progress.SetItemMax(2);
  progress.SetItemPosition(1);
  progress.Show();
  if (services_.pump) services_.pump();
  if (auto entered = EnterFtpFolder(client_, FtpFieldsOf(settings_)); !entered)
    Fail(entered.error());
  // A server's list may take long or never end: Abort stops it as it stops a transfer.
  progress.SetAbortEnabled(true);
  auto names = client_.List(kMask);
  progress.SetAbortEnabled(false);
  if (window.AbortRequested()) {
    progress.Hide();
    CloseFtpSession(client_, services_.clock);
    dialogs.Information(kFtpAbortedByUser);
    return false;
  }
  if (!names) Fail(names.error());
  services_.clock.Sleep(kListingPauseMs);
  progress.SetItemPosition(2);
  if (services_.pump) services_.pump();
  services_.clock.Sleep(kAfterListingPauseMs);
  progress.Hide();

  std::optional<std::vector<std::string>> chosen = chooser_.Choose(*names);
  if (chosen && chosen->empty()) chosen.reset();
  bool failed = false;
  if (chosen) {
    // Only an administrator may write another user's data: everybody else restores into his
    // own, as the restore from disk does.
    for_current_user_ = !accounts_.IsAdministrator() ||
                        dialogs.Confirm(CurrentUserQuestion(1, accounts_.CurrentUserName()));
    window.SetAbortRequested(false);
    TerminateByExeName(services_.platform, kSkypeExeName);
    services_.clock.Sleep(150);
    progress.SetAbortEnabled(true);
    progress.SetItemMax(static_cast<int>(chosen->size()));
    progress.Show();
    if (services_.pump) services_.pump();
    // OdswiezKonta checks the same accounts again from this text.
    const std::string& selection = accounts_.RebuildSelectedAccountsText();
    if (services_.store.selected_accounts) services_.store.selected_accounts(selection);

    int n = 1;
    for (const std::string& entry : *chosen) {
      if (!RestoreEntry(entry, n, failed)) break;
      ++n;
    }
    progress.Hide();
    if (services_.pump) services_.pump();
  }

  CloseFtpSession(client_, services_.clock);
  bool restored = false;
  if (!client_.Connected() && chosen && !failed && !window.AbortRequested()) {
    accounts_.OdswiezKonta();
    window.AccountsChanged();
    dialogs.Information(kRestoreSucceeded);
    restored = true;
  }
  if (window.AbortRequested()) dialogs.Information(kFtpAbortedByUser);
  return restored;
}

bool RestoreFromFtp::RestoreEntry(const std::string& entry, int n, bool& failed) {
  JobWindow& window = services_.window;
  ProgressDisplay& progress = *window.Progress();
  progress.SetAbortEnabled(true);
  progress.SetCaption(kReceivingCaption);
  progress.SetItemPosition(n);
  if (services_.pump) services_.pump();

  // Whatever the server calls it, the copy lands in the program's folder and nowhere else.
  const std::optional<std::string> local_name = LocalArchiveName(entry);
  if (!local_name) Fail("Cannot download \"" + entry + "\": it names no archive.");
  window.SetExpectedSize(client_.Size(entry));
  // The bytes arrive under a name of their own, so neither a failed download nor an abort puts
  // half an archive under the archive's name or destroys a file that had it.
  LocalCopy partial(settings_.program_folder + "." + *local_name + ".download");
  if (auto got = client_.Get(entry, partial.path()); !got) Fail(got.error());
  if (window.AbortRequested()) {
    progress.Hide();
    return false;
  }
  const std::string local_path = settings_.program_folder + *local_name;
  if (auto renamed = RenameFile(partial.path(), local_path); !renamed) Fail(renamed.error());
  LocalCopy copy(local_path);

  progress.SetCaption(kRestoringCaption);
  progress.SetAbortEnabled(false);
  if (services_.pump) services_.pump();
  bool restored = false;
  try {
    restored = archive_.Restore(copy.path(), std::string(kDriveRoot), accounts_.CurrentUserName(),
                                for_current_user_);
  } catch (const std::exception& raised) {
    failed = true;
    services_.dialogs.Error(kErrorRaisedPrefix + FailureText(raised));
    return false;
  }
  if (!restored) {
    progress.Hide();
    failed = true;
    return false;
  }
  copy.Remove();
  return true;
}

void RestoreFromFtp::InnerCleanUp() {
  JobWindow& window = services_.window;
  if (settings_.run_skype_after_backup) {
    RestartSkype(services_.platform, services_.clock, settings_.skype_path);
  }
  window.SetEnabled(true);
  window.FreeProgress();
}

void RestoreFromFtp::OuterCleanUp() {
  JobWindow& window = services_.window;
  window.SetAbortRequested(false);
  window.SetTimerEnabled(true);
  window.SetExpectedSize(-1);
}

}  // namespace nv
