// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "ftp/ftp_client.h"
#include "jobs/archive_chooser.h"
#include "jobs/job_messages.h"
#include "jobs/job_services.h"
#include "settings/settings_model.h"
#include "skype/account_list.h"

namespace nv {

// The name in the program's folder of an archive the server listed as `entry`: what follows its
// last "/" or "\". No value when that names no archive: empty, "." or "..", or without the
// extension ".bck" (in any case) before which something stands.
std::optional<std::string> LocalArchiveName(const std::string& entry);

// "Restore from FTP" (BitBtn4Click): lists the archives of the FTP backup folder, lets the user
// check some in the chooser, then downloads each into the program's folder, restores it and
// deletes the downloaded copy.
class RestoreFromFtp {
 public:
  // `settings` gives the FTP page, ProgramFolder, CheckBox1 and SkypePath as the window shows
  // them now. `client` is the program's one FTP client; its transfer events drive the byte bar
  // for the run. `chooser` is TForm4.
  // REQUIRES: `archive` was set up by PrepareArchiveComponent with `services.window`.
  RestoreFromFtp(JobServices services, SkypeAccounts& accounts, TBackupFile& archive,
                 const SettingsModel& settings, FtpClient& client, ArchiveChooser& chooser);

  // Runs the job to its end: the refusals, the question about chats, the connection, the
  // listing, the chooser, the question for administrators, Skype ended, the saved selection, one
  // download and restore per chosen archive, the connection closed and the result boxes, then
  // the clean-ups however it ended. A failure of the connection, the folder, the listing or a
  // download ends the job and is shown in an error box after the clean-ups. True when every
  // chosen archive was restored and the connection closed.
  bool Run();

  // Whether the last run restored for the current user: the administrator's answer, always for
  // anybody else.
  bool ForCurrentUser() const { return for_current_user_; }

 private:
  bool Work();
  // R1 to R6 for one chosen entry; false ends the loop.
  bool RestoreEntry(const std::string& entry, int n, bool& failed);
  void InnerCleanUp();
  void OuterCleanUp();

  JobServices services_;
  SkypeAccounts& accounts_;
  TBackupFile& archive_;
  const SettingsModel& settings_;
  FtpClient& client_;
  ArchiveChooser& chooser_;
  bool for_current_user_ = false;
};

}  // namespace nv
