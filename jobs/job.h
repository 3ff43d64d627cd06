// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "backup/backup.h"
#include "ftp/ftp_client.h"
#include "ftp/ftp_session.h"
#include "jobs/ftp_fields.h"
#include "jobs/job_services.h"
#include "jobs/job_window.h"
#include "jobs/name_stamp.h"
#include "platform/date_time.h"
#include "platform/result.h"
#include "settings/settings_model.h"
#include "skype/account_list.h"

namespace nv {

// What a running job shares with the progress window's Abort button, kept by the core for the
// whole run.
struct JobControl {
  // Raised by the Abort button after it has stopped the transfer in progress; the job reads it
  // when its call has come back and clears it.
  bool abort_requested = false;
  // The bytes of the running download, -1 for unknown; nothing sets it before the first job.
  std::int32_t expected_size = 0;
};

// Everything one job works with, built by the core once per job. The references must outlive
// the job.
struct JobContext {
  JobServices services;
  SkypeAccounts& accounts;
  // Set up by PrepareArchiveComponent with `services.window`.
  TBackupFile& archive;
  const NameStamp& stamp;
  // As the window shows them, with the values that only the core keeps.
  SettingsModel settings;
  // The core's LastBackupMoment, set when a backup succeeds.
  DateTime& last_backup_moment;
  // The program's one FTP client; only the FTP jobs use it and require it.
  FtpClient* ftp = nullptr;
  JobControl& control;
  // The core's "Private key file", which a restore that found another key file updates.
  std::string* private_key_file = nullptr;
};

// A failure that ends a job; the job's error box shows it after the closing steps.
class JobFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The steps every job takes in the same order: its refusals and question, the steps that must
// succeed before there is anything to close, its work, and its closing steps, however the work
// ends. A failure that escapes the work is shown in one error box after the closing steps.
class Job {
 public:
  explicit Job(JobContext context)
      : context_(std::move(context)), ftp_fields_(FtpFieldsOf(context_.settings)) {}
  // The component keeps no seal or keys of this job.
  virtual ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // Runs the job to its end; true when it did all its work.
  bool Run();

 protected:
  // The refusals and the question; false ends the job before anything has changed (the job
  // has told the user why, or the user said no).
  virtual bool Admit() = 0;
  // What must succeed before there is anything to close (a connection, say); false ends the
  // job quietly, a JobFailure with its box. The closing steps do not run either way.
  virtual bool Open() { return true; }
  virtual bool Work() = 0;
  virtual void Close() = 0;
  // Told of a failure that escaped, before its box is shown.
  virtual void Escaped(const std::string& /*cause*/) {}

  // Ends the job; `message` is shown after the closing steps.
  [[noreturn]] static void Fail(const std::string& message) { throw JobFailure(message); }
  static void FailOnError(const Result<void>& result) {
    if (!result) Fail(result.error());
  }
  // Shows `text` in an error box now, while the job's windows are as they are, and ends the job.
  [[noreturn]] void EndWithError(const std::string& text);

  // Ends every running Skype, and the program that "SkypePath" named at start-up (the one that
  // is started again), so their files are let go.
  void EndSkype();
  // Starts Skype again when the user asked for it ("Run Skype after backup").
  void RestartSkypeIfAsked();
  // The closing steps of the window: the timer on again, the window enabled again (when the job
  // disabled it) and the progress window freed.
  void GiveWindowBack(bool enable_window = true);
  void Pump();
  // After the component wrote the archive `path`, when "Check each archive after backup" is on:
  // reads it back completely (ReadArchiveBack), a sealed one with its own key. A damaged archive is
  // no backup and must not count as one among those kept: it is reported as the component reports
  // its errors, deleted with its volumes, and its error returned.
  Result<void> CheckWrittenArchive(const std::string& path);
  // Backups: the component seals what it writes for the line of "Seal archives for:" (none:
  // archives as they are). A line that cannot seal is an error, before anything is written: no
  // archive meant to be sealed is ever written in the clear.
  Result<void> SealArchives();
  // Restores: the component opens sealed archives with keys asked of the user (AskedArchiveKeys).
  void OpenSealedArchives();
  // The progress window, when there is one and the main window is visible: every update of it
  // is made only then, so a job running from the tray touches no window.
  ProgressDisplay* VisibleProgress();

  JobContext& context() { return context_; }
  const SettingsModel& settings() const { return context_.settings; }
  Dialogs& dialogs() { return context_.services.dialogs; }
  JobWindow& window() { return context_.services.window; }
  Clock& clock() { return context_.services.clock; }
  JobControl& control() { return context_.control; }
  // REQUIRES: the context has an FTP client.
  FtpClient& ftp() { return *context_.ftp; }
  // The FTP page among the settings.
  const FtpFields& ftp_fields() const { return ftp_fields_; }
  // The FTP page's host field read into an address; an error box says why it cannot be, and the
  // job is refused before it asks anything.
  bool CheckFtpAddress();

 private:
  JobContext context_;
  FtpFields ftp_fields_;
  std::unique_ptr<ArchiveKeys> keys_;
};

}  // namespace nv
