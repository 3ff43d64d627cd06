// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/program_core.h"

#include <utility>

#include "ftp/curl_ftp_client.h"
#include "jobs/archive_events.h"
#include "jobs/backup_to_disk.h"
#include "jobs/backup_to_ftp.h"
#include "jobs/ftp_job_window.h"
#include "jobs/restore_from_disk.h"
#include "jobs/restore_from_ftp.h"
#include "jobs/scheduled_backup.h"
#include "settings/settings_store.h"
#include "skype/skype_profile.h"

namespace nv {

// Keeps the program's state between jobs and lends it to each of them. StartUp builds the
// accounts, the archive component and the schedule, and must run before any job, because
// ContextFor dereferences them. Each job gets a fresh JobContext that joins the window's settings
// with the values held here, and ShutDown saves the same mixture.
ProgramCore::ProgramCore(ProgramServices services) : services_(std::move(services)) {}

ProgramCore::~ProgramCore() = default;

MessagePump ProgramCore::Pump() {
  // Looks up pump_ at each call, so a pump set after StartUp also reaches the parts that already
  // hold this one. Without a pump the call does nothing.
  return [this] {
    if (pump_) pump_();
  };
}

SettingsModel ProgramCore::StartUp(JobWindow& window) {
  schedule_ = std::make_unique<Schedule>(services_.clock, services_.dialogs, window,
                                         [this](DateTime started) {
                                           last_run_ = started;
                                           // Stored at once, so the record does not depend on
                                           // ShutDown being reached.
                                           WriteLastRun(services_.platform, started);
                                         });
  // Has to precede LoadSettings, which is handed this cipher.
  services_.cipher.InitKey(SettingsCipherKey());
  own_ftp_client_ = std::make_unique<CurlFtpClient>(Pump());
  // A client put in place before StartUp stays in use.
  if (ftp_client_ == nullptr) ftp_client_ = own_ftp_client_.get();

  accounts_ = std::make_unique<SkypeAccounts>(services_.platform, services_.dialogs, Pump(),
                                              DetectSkypeProfile(services_.platform));
  backup_file_ = std::make_unique<TBackupFile>(services_.platform, services_.dialogs, Pump());
  PrepareArchiveComponent(*backup_file_, window, services_.dialogs);

  SettingsModel model;
  // A failed load does not end the start-up: the accounts are still searched for, and the caller
  // learns of it from QuitRequested.
  quit_requested_ = !LoadSettings(services_.platform, services_.dialogs, services_.cipher, model);
  skype_path_ = model.skype_path;
  program_folder_ = model.program_folder;
  last_backup_moment_ = model.last_backup;
  last_run_ = model.last_run;
  private_key_file_ = model.private_key_file;
  accounts_->SetSelectedAccountsText(model.selected_accounts_text);
  accounts_->FindAccounts();
  return model;
}

void ProgramCore::ShutDown(const SettingsModel& shown) {
  if (shut_down_) return;
  shut_down_ = true;
  // Without accounts StartUp never ran, so there is nothing loaded to save.
  if (quit_requested_ || !accounts_) return;
  // Must come before WithKeptSettings, which copies the text rebuilt here.
  accounts_->RebuildSelectedAccountsText();
  // The time up to the closing counts as covered, so the schedule looks for missed minutes only
  // after it.
  last_run_ = services_.clock.Now();
  SaveSettings(services_.platform, services_.cipher, WithKeptSettings(shown));
}

bool ProgramCore::StartHidden() const {
  // Only the first argument counts, and it must match exactly.
  return !services_.arguments.empty() && services_.arguments.front() == "/min";
}

SettingsModel ProgramCore::WithKeptSettings(SettingsModel shown) const {
  shown.skype_path = skype_path_;
  shown.program_folder = program_folder_;
  shown.last_backup = last_backup_moment_;
  shown.last_run = last_run_;
  shown.private_key_file = private_key_file_;
  // Before StartUp there are no accounts, and the text is empty.
  shown.selected_accounts_text = accounts_ ? accounts_->SelectedAccountsText() : std::string();
  return shown;
}

JobContext ProgramCore::ContextFor(JobWindow& window, const SettingsModel& shown) {
  // The settings are a merged copy made now, while the private key file goes in by address, so a
  // path that a restore changes is kept here for later jobs and for the save.
  return {{services_.platform, services_.dialogs, services_.clock, Pump(), window,
           SettingsStoreWriters(services_.platform, services_.cipher)},
          *accounts_,
          *backup_file_,
          stamp_,
          WithKeptSettings(shown),
          last_backup_moment_,
          ftp_client_,
          control_,
          &private_key_file_};
}

bool ProgramCore::BackupToDisk(JobWindow& window, const SettingsModel& shown) {
  // Inside this class the plain name means the method, so the job class needs the nv:: prefix.
  return nv::BackupToDisk(ContextFor(window, shown)).Run();
}

bool ProgramCore::RestoreFromDisk(JobWindow& window, const SettingsModel& shown) {
  return nv::RestoreFromDisk(ContextFor(window, shown)).Run();
}

bool ProgramCore::BackupToFtp(JobWindow& window, const SettingsModel& shown) {
  return nv::BackupToFtp(ContextFor(window, shown)).Run();
}

bool ProgramCore::RestoreFromFtp(JobWindow& window, const SettingsModel& shown,
                                 ArchiveChooser& chooser) {
  return nv::RestoreFromFtp(ContextFor(window, shown), chooser).Run();
}

void ProgramCore::ScheduleTick(JobWindow& window, const SettingsModel& shown) {
  JobContext context = ContextFor(window, shown);
  // The callback refers to locals of this function and is valid only during the call. The progress
  // binding is made inside it, so a tick that runs no backup leaves the FTP client alone.
  schedule_->ScheduleTick(context.settings, [&] {
    const FtpProgressBinding byte_bar(*ftp_client_, window, control_, Pump());
    return ScheduledBackup(context).RunScheduled();
  });
}

ScheduledRun ProgramCore::ScheduledBackupNow(JobWindow& window, const SettingsModel& shown) {
  JobContext context = ContextFor(window, shown);
  // Declared before the job so that it lives until the run has returned.
  const FtpProgressBinding byte_bar(*ftp_client_, window, control_, Pump());
  return ScheduledBackup(context).RunScheduled();
}

void ProgramCore::AbortTransfer() { AbortFtpTransfer(*ftp_client_, control_); }

void ProgramCore::StoreSelection() {
  (void)accounts_->SaveSelection([this](const std::string& plain) -> Result<void> {
    WriteSelectedAccounts(services_.platform, services_.cipher, plain);
    return {};
  });
}

}  // namespace nv
