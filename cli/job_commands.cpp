// SPDX-License-Identifier: GPL-3.0-or-later
// The window's jobs from the command line: the program core started as the window starts it, the
// jobs run through it, and the window's seams answered by the command line.
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cli/archive_choice.h"
#include "cli/commands.h"
#include "cli/help.h"
#include "cli/job_dialogs.h"
#include "cli/job_options.h"
#include "cli/job_window.h"
#include "jobs/job_messages.h"
#include "jobs/program_core.h"
#include "jobs/restore_from_disk.h"
#include "jobs/scheduled_backup.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "platform/text.h"
#include "settings/settings_cipher.h"

namespace nv::cli {
namespace {

Answering AnsweringFor(const JobOptions& options) {
  if (options.yes) return Answering::kYes;
  return StandardInputIsTerminal() ? Answering::kAsk : Answering::kNo;
}

// Everything a job works with, made and started as the window's start-up makes it: the same
// settings (and FTP settings), the same accounts and archive component, the same date format.
// The settings are never saved at the end: only what the jobs store themselves is written.
class Session {
 public:
  Session(const JobOptions& options, std::ostream& err)
      : platform_(CreateSystemPlatform()),
        window_(err, !options.quiet && StandardErrorIsTerminal(), StandardErrorColumns()),
        dialogs_(err, std::cin, AnsweringFor(options), [this] { window_.InterruptProgress(); }),
        core_(ProgramServices{*platform_, dialogs_, clock_, cipher_, {}}) {}

  // False when the settings could not be loaded (the messages said why): where the window
  // would not start, no job runs.
  bool StartUp(const JobOptions& options) {
    shown_ = core_.StartUp(window_);
    if (core_.QuitRequested()) return false;
    // Given for this run only: the remembered key file stays as it is unless it opened nothing.
    if (!options.key_file.empty()) core_.SetPrivateKeyFile(options.key_file);
    dialogs_.SetPassphraseFile(options.passphrase_file);
    core_.Stamp().DateFormatChanged(shown_.date_format_index, core_.LastBackupMoment());
    return true;
  }

  ProgramCore& core() { return core_; }
  JobWindow& window() { return window_; }
  JobDialogs& dialogs() { return dialogs_; }
  SettingsModel& shown() { return shown_; }

 private:
  std::unique_ptr<Platform> platform_;
  CommandLineWindow window_;
  JobDialogs dialogs_;
  SystemClock clock_;
  SettingsCipher cipher_;
  ProgramCore core_;
  SettingsModel shown_;
};

int StatusOf(bool done) { return done ? 0 : 1; }

// The named accounts are checked for this run instead of the saved selection (which stays as it
// is stored). False, told, when a name is no account of the list.
bool CheckNamedAccounts(SkypeAccounts& accounts, const std::vector<std::string>& names,
                        Dialogs& dialogs) {
  const std::vector<AccountEntry>& entries = accounts.Accounts().entries();
  bool known = true;
  for (const std::string& name : names) {
    bool found = false;
    for (const AccountEntry& entry : entries) found = found || entry.name == name;
    if (!found) {
      dialogs.Error("There is no Skype account named " + PrintableName(name) + ".");
      known = false;
    }
  }
  if (!known) return false;
  // "Selected account" unchecks and unlocks every entry; the same name in two users' folders
  // names both.
  accounts.SetSelectionMode(0);
  const std::set<std::string> named(names.begin(), names.end());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (named.contains(entries[i].name)) accounts.UserSetChecked(i, true);
  }
  return true;
}

// The administrator's question of the restores: --for-current-user answers Yes; without it, only
// a person at the terminal may say Yes (--yes does not: restoring into the users named in the
// archives is the other choice, not a refusal).
void AnswerCurrentUserQuestion(Session& session, const JobOptions& options,
                               std::size_t archive_count) {
  const std::string question =
      CurrentUserQuestion(archive_count, session.core().Accounts().CurrentUserName());
  if (options.for_current_user) {
    session.dialogs().Preset(question, true, "--for-current-user");
  } else if (AnsweringFor(options) != Answering::kAsk) {
    session.dialogs().Preset(question, false, "without --for-current-user");
  }
}

int Backup(Session& session, const JobOptions& options) {
  ProgramCore& core = session.core();
  if (!options.accounts.empty() &&
      !CheckNamedAccounts(core.Accounts(), options.accounts, session.dialogs())) {
    return 1;
  }
  switch (options.destination.value_or(session.shown().autobackup_to)) {
    case kAutoBackupToDisk:
      return StatusOf(core.BackupToDisk(session.window(), session.shown()));
    case kAutoBackupToFtp:
      return StatusOf(core.BackupToFtp(session.window(), session.shown()));
    case kAutoBackupToDiskAndFtp: {
      // Only the scheduled job writes each archive once for both places; it asks nothing itself,
      // so the question of the window's backup buttons comes first.
      if (session.shown().confirm_skype_shutdown &&
          !session.dialogs().Confirm(kFinishChatsQuestion)) {
        return 1;
      }
      SettingsModel both = session.shown();
      both.autobackup_to = kAutoBackupToDiskAndFtp;
      return StatusOf(core.ScheduledBackupNow(session.window(), both).succeeded);
    }
    default:
      session.dialogs().Error(
          "\"Backup to:\" names no destination. Cannot continue.\r"
          "Choose one on the Options page, or give --to disk, ftp or both.");
      return 1;
  }
}

int Restore(Session& session, const JobOptions& options) {
  session.dialogs().SetChosenFiles(options.operands);
  AnswerCurrentUserQuestion(session, options, options.operands.size());
  return StatusOf(session.core().RestoreFromDisk(session.window(), session.shown()));
}

int RemoteList(Session& session, std::ostream& out) {
  ArchiveLister lister(out);
  // Nothing is restored: no question about chats, and Skype is neither ended nor started.
  SettingsModel listing = session.shown();
  listing.run_skype_after_backup = false;
  session.core().RestoreFromFtp(session.window(), listing, lister);
  return StatusOf(lister.listed());
}

int RemoteRestore(Session& session, const JobOptions& options) {
  ArchivesByName chooser(options.operands, session.dialogs());
  AnswerCurrentUserQuestion(session, options, 1);
  return StatusOf(session.core().RestoreFromFtp(session.window(), session.shown(), chooser));
}

int RunJob(JobCommand command, const std::vector<std::string>& args, std::ostream& out,
           std::ostream& err) {
  const std::optional<JobOptions> options = ParseJobOptions(command, args, err);
  if (!options) return 2;
  Session session(*options, err);
  if (!session.StartUp(*options)) return 1;
  switch (command) {
    case JobCommand::kBackup:
      return Backup(session, *options);
    case JobCommand::kRestore:
      return Restore(session, *options);
    case JobCommand::kRemoteList:
      return RemoteList(session, out);
    case JobCommand::kRemoteRestore:
      return RemoteRestore(session, *options);
  }
  return 1;
}

}  // namespace

int RunBackupCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunJob(JobCommand::kBackup, args, out, err);
}

int RunRestoreCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunJob(JobCommand::kRestore, args, out, err);
}

int RunRemoteCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return UsageError(err, "remote", "remote needs list or restore");
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "list") return RunJob(JobCommand::kRemoteList, rest, out, err);
  if (args[0] == "restore") return RunJob(JobCommand::kRemoteRestore, rest, out, err);
  return UsageError(err, "remote", "unknown remote form '" + args[0] + "'");
}

}  // namespace nv::cli
