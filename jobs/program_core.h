// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "ftp/ftp_client.h"
#include "jobs/archive_chooser.h"
#include "jobs/job.h"
#include "jobs/job_services.h"
#include "jobs/job_window.h"
#include "jobs/name_stamp.h"
#include "jobs/schedule.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "platform/dialogs.h"
#include "platform/message_pump.h"
#include "platform/platform.h"
#include "settings/settings_cipher.h"
#include "settings/settings_model.h"
#include "skype/account_list.h"

namespace nv {

// What the program works with. Tests pass a test platform, scripted dialogs and a fake clock;
// the program passes the real ones.
struct ProgramServices {
  Platform& platform;
  Dialogs& dialogs;
  Clock& clock;
  // Keyed by the start-up; the settings' secrets pass through it.
  SettingsCipher& cipher;
  // The command-line arguments after the program's own name.
  std::vector<std::string> arguments;
};

// The program's state for the whole run and its start-up and shut-down sequences, apart from
// the window that shows them: the accounts, the archive component, the date format's stamps, the
// last backup, the settings that no control shows, the schedule with its latch, the FTP client and
// the requests of the progress window. The main window owns one and calls it from its handlers.
class ProgramCore {
 public:
  explicit ProgramCore(ProgramServices services);
  ~ProgramCore();
  ProgramCore(const ProgramCore&) = delete;
  ProgramCore& operator=(const ProgramCore&) = delete;

  // The start-up without the controls, in its order: keys the cipher; finds the computer's users,
  // the Skype data folder, the logon name and the administrator test; makes the archive
  // component with its events on `window`; loads the settings and finds the accounts with the
  // saved selection. Returns the loaded settings for the controls. A failed load has shown its
  // message and sets QuitRequested.
  // REQUIRES: called once; `window` outlives this object.
  SettingsModel StartUp(JobWindow& window);
  // The shut-down without the controls: the selection (checked entries in list order, visible or
  // not) and the settings are stored, the window's values taken from `shown`. Not after a failed
  // load, whose unread values the window's initial ones would replace. Runs once.
  void ShutDown(const SettingsModel& shown);

  // The window starts hidden ("/min").
  bool StartHidden() const;
  bool QuitRequested() const { return quit_requested_; }

  // The settings as the window shows them (`shown`) with those that only this object keeps.
  SettingsModel WithKeptSettings(SettingsModel shown) const;

  SkypeAccounts& Accounts() { return *accounts_; }
  const SkypeAccounts& Accounts() const { return *accounts_; }
  // The archive component (BackupFile1).
  TBackupFile& Archive() { return *backup_file_; }
  const NameStamp& Stamp() const { return stamp_; }
  NameStamp& Stamp() { return stamp_; }
  const std::string& SkypePath() const { return skype_path_; }
  const std::string& ProgramFolder() const { return program_folder_; }
  DateTime LastBackupMoment() const { return last_backup_moment_; }
  // The private key file the restores try first ("Private key file").
  const std::string& PrivateKeyFile() const { return private_key_file_; }
  void SetPrivateKeyFile(std::string path) { private_key_file_ = std::move(path); }

  // The weekly schedule with its latch; made by StartUp.
  Schedule& WeeklySchedule() { return *schedule_; }

  // What the running job shares with the progress window: its abort request and the size of
  // the running download.
  JobControl& Control() { return control_; }
  bool AbortRequested() const { return control_.abort_requested; }
  std::int32_t ExpectedSize() const { return control_.expected_size; }
  // The progress window's Abort button: stops the transfer in progress and raises the request.
  void AbortTransfer();
  // The program's one FTP client, kept for the whole run (made by StartUp); the progress
  // window's Abort button stops its transfers. Tests put a client of their own in its place.
  FtpClient& Ftp() { return *ftp_client_; }
  void SetFtpClient(FtpClient* client) { ftp_client_ = client; }

  // Handles the window's pending events while the program works; every part of it pumps through
  // this one, so a test that replaces it sees them all.
  void SetMessagePump(MessagePump pump) { pump_ = std::move(pump); }
  MessagePump Pump();

  // The jobs behind the window's buttons, with the settings as the window shows them.
  bool BackupToDisk(JobWindow& window, const SettingsModel& shown);
  bool RestoreFromDisk(JobWindow& window, const SettingsModel& shown);
  bool BackupToFtp(JobWindow& window, const SettingsModel& shown);
  // `chooser` is the window that lets the user pick the server's archives.
  bool RestoreFromFtp(JobWindow& window, const SettingsModel& shown, ArchiveChooser& chooser);
  // A tick of the minute timer (Timer1Timer): the schedule decides, and runs the scheduled
  // backup when it is due.
  void ScheduleTick(JobWindow& window, const SettingsModel& shown);
  // The scheduled backup's job at once, outside the schedule (the command line's backup to disk
  // and FTP): to the destination of `shown`, without the schedule's question and latch.
  ScheduledRun ScheduledBackupNow(JobWindow& window, const SettingsModel& shown);

  // Writes the account selection at once, as the check list's exit does; a failure leaves the
  // stored selection as it was.
  void StoreSelection();

 private:
  // The context of one job, with the window's settings merged once.
  JobContext ContextFor(JobWindow& window, const SettingsModel& shown);

  ProgramServices services_;
  MessagePump pump_;
  std::unique_ptr<SkypeAccounts> accounts_;
  std::unique_ptr<TBackupFile> backup_file_;
  NameStamp stamp_;
  std::string skype_path_;
  std::string program_folder_;
  DateTime last_backup_moment_ = 0;
  // "Last run": the schedule finds the minutes it missed while the program was not running.
  DateTime last_run_ = 0;
  // "Private key file": kept here, as the restores update it.
  std::string private_key_file_;
  std::unique_ptr<Schedule> schedule_;
  std::unique_ptr<FtpClient> own_ftp_client_;
  JobControl control_;
  FtpClient* ftp_client_ = nullptr;
  bool quit_requested_ = false;
  bool shut_down_ = false;
};

}  // namespace nv
