// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "backup/backup.h"
#include "jobs/job_messages.h"
#include "jobs/job_services.h"
#include "settings/settings_model.h"
#include "skype/account_list.h"

namespace nv {

// The question an administrator answers before a restore: for one archive or several.
std::string CurrentUserQuestion(std::size_t archive_count, const std::string& current_user_name);

// "Restore from disk": unpacks the archives the user picks into the Skype data of the current
// user or of the user recorded in each archive, and rebuilds the account list after each.
class RestoreFromDisk {
 public:
  // `settings` gives Edit1 (backup_path), CheckBox1 and SkypePath as the window shows them now.
  // REQUIRES: `archive` was set up by PrepareArchiveComponent with `services.window`.
  RestoreFromDisk(JobServices services, SkypeAccounts& accounts, TBackupFile& archive,
                  const SettingsModel& settings);

  // Runs the job to its end: the question about chats, the file dialog, the question for
  // administrators, Skype ended, the saved selection, one restore per archive, the result box,
  // then the closing steps however it ended. An error that escapes the work is shown in an error
  // box after the closing steps. True when every chosen archive was restored.
  bool Run();

  // Whether the last run restored for the current user: the administrator's answer, always for
  // anybody else.
  bool ForCurrentUser() const { return for_current_user_; }

 private:
  bool Work(const std::vector<std::string>& files);
  void Close();

  JobServices services_;
  SkypeAccounts& accounts_;
  TBackupFile& archive_;
  const SettingsModel& settings_;
  bool for_current_user_ = false;
};

}  // namespace nv
