// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/restore_from_ftp.h"

#include <cctype>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "ftp/ftp_session.h"
#include "jobs/ftp_job_window.h"
#include "jobs/job_messages.h"
#include "jobs/local_copy.h"
#include "jobs/restore_from_disk.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace nv {

namespace {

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

bool RestoreFromFtp::Admit() {
  if (!CheckFtpFields(ftp_fields(), dialogs()) || !CheckFtpAddress()) return false;
  return !settings().run_skype_after_backup || dialogs().Confirm(kFinishChatsQuestion);
}

bool RestoreFromFtp::Open() {
  byte_bar_.emplace(ftp(), window(), control(), context().services.pump);
  return true;
}

bool RestoreFromFtp::Work() {
  OpenSealedArchives();
  window().SetTimerEnabled(false);
  auto prepared = PrepareFtpSession(ftp(), ftp_fields());
  if (!prepared) Fail(prepared.error());
  if (!*prepared) return false;

  connected_ = true;
  window().SetEnabled(false);
  const std::optional<std::vector<std::string>> names = ListArchives();
  if (!names) return false;

  std::optional<std::vector<std::string>> chosen = chooser_.Choose(*names);
  if (chosen && chosen->empty()) chosen.reset();
  const bool failed = chosen && !RestoreChosen(*chosen);

  CloseFtpSession(ftp(), clock());
  bool restored = false;
  if (!ftp().Connected() && chosen && !failed && !control().abort_requested) {
    context().accounts.RefreshAccounts();
    window().AccountsChanged();
    dialogs().Information(kRestoreSucceeded);
    restored = true;
  }
  if (control().abort_requested) dialogs().Information(kFtpAbortedByUser);
  return restored;
}

std::optional<std::vector<std::string>> RestoreFromFtp::ListArchives() {
  ProgressDisplay& progress = window().CreateProgress();
  progress.SetCaption(kCheckingCaption);
  progress.SetBarMax(2);
  progress.SetBarPosition(2);
  progress.SetItemMax(2);
  progress.SetItemPosition(1);
  progress.Show();
  Pump();
  FailOnError(EnterFtpFolder(ftp(), ftp_fields()));
  // A server's list may take long or never end: Abort stops it as it stops a transfer.
  progress.SetAbortEnabled(true);
  auto names = ftp().List(kMask);
  progress.SetAbortEnabled(false);
  if (control().abort_requested) {
    progress.Hide();
    CloseFtpSession(ftp(), clock());
    dialogs().Information(kFtpAbortedByUser);
    return std::nullopt;
  }
  if (!names) Fail(names.error());
  clock().Sleep(kListingPauseMs);
  progress.SetItemPosition(2);
  Pump();
  clock().Sleep(kAfterListingPauseMs);
  progress.Hide();
  return std::move(*names);
}

bool RestoreFromFtp::RestoreChosen(const std::vector<std::string>& chosen) {
  SkypeAccounts& accounts = context().accounts;
  ProgressDisplay& progress = *window().Progress();
  // Only an administrator may write another user's data: everybody else restores into his own,
  // as the restore from disk does.
  for_current_user_ = !accounts.IsAdministrator() ||
                      dialogs().Confirm(CurrentUserQuestion(1, accounts.CurrentUserName()));
  control().abort_requested = false;
  EndSkype();
  progress.SetAbortEnabled(true);
  progress.SetItemMax(static_cast<int>(chosen.size()));
  progress.Show();
  Pump();
  // RefreshAccounts checks the same accounts again from this text.
  const std::string& selection = accounts.RebuildSelectedAccountsText();
  if (context().services.store.selected_accounts) {
    context().services.store.selected_accounts(selection);
  }

  bool failed = false;
  int n = 1;
  for (const std::string& entry : chosen) {
    if (!RestoreEntry(entry, n, failed)) break;
    ++n;
  }
  progress.Hide();
  Pump();
  return !failed;
}

bool RestoreFromFtp::RestoreEntry(const std::string& entry, int n, bool& failed) {
  ProgressDisplay& progress = *window().Progress();
  progress.SetAbortEnabled(true);
  progress.SetCaption(kReceivingCaption);
  progress.SetItemPosition(n);
  Pump();

  // Whatever the server calls it, the copy lands in the program's folder and nowhere else.
  const std::optional<std::string> local_name = LocalArchiveName(entry);
  if (!local_name) Fail("Cannot download \"" + entry + "\": it names no archive.");
  control().expected_size = ftp().Size(entry);
  // The bytes arrive under a name of their own, so neither a failed download nor an abort puts
  // half an archive under the archive's name or destroys a file that had it.
  LocalCopy partial(settings().program_folder + "." + *local_name + ".download");
  FailOnError(ftp().Get(entry, partial.path()));
  if (control().abort_requested) {
    progress.Hide();
    return false;
  }
  const std::string local_path = settings().program_folder + *local_name;
  FailOnError(RenameFile(partial.path(), local_path));
  LocalCopy copy(local_path);

  progress.SetCaption(kRestoringCaption);
  progress.SetAbortEnabled(false);
  Pump();
  bool restored = false;
  try {
    restored = context().archive.Restore(copy.path(), std::string(kDriveRoot),
                                         context().accounts.CurrentUserName(), for_current_user_);
  } catch (const std::exception& raised) {
    failed = true;
    dialogs().Error(kErrorRaisedPrefix + FailureText(raised));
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

void RestoreFromFtp::Close() {
  if (connected_) RestartSkypeIfAsked();
  control().abort_requested = false;
  GiveWindowBack(connected_);
  control().expected_size = -1;
}

}  // namespace nv
