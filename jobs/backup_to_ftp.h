// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "ftp/ftp_client.h"
#include "jobs/job_messages.h"
#include "jobs/job_services.h"
#include "jobs/name_stamp.h"
#include "platform/date_time.h"
#include "settings/settings_model.h"
#include "skype/account_list.h"

namespace nv {

// "Backup to FTP" (BitBtn3Click): each checked account is packed into an archive in the program's
// folder, uploaded under the same name into the FTP backup folder and the local copy deleted.
class BackupToFtp {
 public:
  // `settings` gives the FTP page, ProgramFolder, CheckBox1, CheckBox6 and SkypePath as the window
  // shows them now. `last_backup_moment` is the window's LastBackupMoment, set on success.
  // `client` is the program's one FTP client; its transfer events drive the byte bar for the run.
  // REQUIRES: `archive` was set up by PrepareArchiveComponent with `services.window`.
  BackupToFtp(JobServices services, const SkypeAccounts& accounts, TBackupFile& archive,
              const NameStamp& stamp, const SettingsModel& settings, DateTime& last_backup_moment,
              FtpClient& client);

  // Runs the job to its end: the refusals, the question, the connection, Skype ended, one archive
  // and upload per account, "Last backup", the connection closed and the result boxes, then the
  // clean-up however it ended. A failure of the connection or of a folder change ends the job
  // and is shown in an error box after the clean-up. True when every archive was sent and the
  // connection closed.
  bool Run();

  // The moment that names the archives of the last run (0 before it was taken).
  DateTime BackupMoment() const { return backup_moment_; }

 private:
  bool Work();
  // Sends the archive of the first of `unsent`, the others following it; false ends the loop.
  bool SendAccount(std::span<const AccountEntry> unsent, int n, bool& failed);
  void CleanUp();

  JobServices services_;
  const SkypeAccounts& accounts_;
  TBackupFile& archive_;
  const NameStamp& stamp_;
  const SettingsModel& settings_;
  DateTime& last_backup_moment_;
  FtpClient& client_;
  DateTime backup_moment_ = 0;
  bool disabled_window_ = false;
  std::vector<std::string> account_file_list_;
  // Files that became shorter while they were read, in every archive of this run.
  std::vector<std::string> changed_;
  // Accounts whose archive could not be made; the others are still sent.
  std::vector<AccountEntry> not_backed_up_;
};

}  // namespace nv
