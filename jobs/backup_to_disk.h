// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "backup/backup.h"
#include "jobs/job_messages.h"
#include "jobs/job_services.h"
#include "jobs/name_stamp.h"
#include "platform/date_time.h"
#include "settings/settings_model.h"
#include "skype/account_list.h"

namespace nv {

// "Backup to disk" (and the tray's "Backup now"): one archive per checked account in the backup
// folder, all named with the stamp of one moment.
class BackupToDisk {
 public:
  // `settings` gives Edit1 (backup_path), CheckBox1, CheckBox6 and SkypePath as the window shows
  // them now. `last_backup_moment` is the window's LastBackupMoment, set on success.
  // REQUIRES: `archive` was set up by PrepareArchiveComponent with `services.window`.
  BackupToDisk(JobServices services, const SkypeAccounts& accounts, TBackupFile& archive,
               const NameStamp& stamp, const SettingsModel& settings, DateTime& last_backup_moment);

  // Runs the job to its end: the refusals, the question, Skype ended, the archives, "Last backup"
  // and the success box, then the closing steps however it ended. An error that escapes the
  // work is shown in an error box after the closing steps. True when every archive was written.
  bool Run();

  // The moment that names the archives of the last run (0 before the checks passed).
  DateTime BackupMoment() const { return backup_moment_; }
  // The files of the last account packed (AccountFileList).
  const std::vector<std::string>& AccountFileList() const { return account_file_list_; }

 private:
  bool Work();
  void Close();

  JobServices services_;
  const SkypeAccounts& accounts_;
  TBackupFile& archive_;
  const NameStamp& stamp_;
  const SettingsModel& settings_;
  DateTime& last_backup_moment_;
  DateTime backup_moment_ = 0;
  std::vector<std::string> account_file_list_;
};

}  // namespace nv
