// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "jobs/ftp_job_window.h"
#include "jobs/job.h"
#include "jobs/old_archives.h"
#include "platform/date_time.h"

namespace nv {

// "Backup to FTP" (BitBtn3Click): each checked account is packed into an archive in the program's
// folder, uploaded under the same name into the FTP backup folder and the local copy deleted.
// Refused without checked accounts or with an incomplete FTP page; asks about chats when
// "Confirm Skype shut down" is on. A failure of the connection or of a folder change ends the
// job. Each archive is read back before it is sent when "Check archives" is on (the server's
// copy is then checked by its size), a damaged one counting as not made. Once every archive was
// sent, the old archives of each account beyond "Keep backups" are deleted from the server's
// folder. True when every archive was sent and the connection closed.
// REQUIRES: the context has the FTP client; its transfer events drive the byte bar for the run.
class BackupToFtp final : public Job {
 public:
  explicit BackupToFtp(JobContext context) : Job(std::move(context)) {}

  // The moment that names the archives of the last run (0 before it was taken).
  DateTime BackupMoment() const { return backup_moment_; }

 private:
  bool Admit() override;
  bool Open() override;
  bool Work() override;
  void Close() override;
  // Sends the archive of the first of `unsent`, the others following it; false ends the loop.
  bool SendAccount(std::span<const AccountEntry> unsent, int n, bool& failed);

  DateTime backup_moment_ = 0;
  std::optional<FtpProgressBinding> byte_bar_;
  bool disabled_window_ = false;
  std::vector<std::string> account_file_list_;
  // Files that became shorter while they were read, in every archive of this run.
  std::vector<std::string> changed_;
  // Accounts whose archive could not be made; the others are still sent.
  std::vector<AccountEntry> not_backed_up_;
  // The archives the server holds whole, by account.
  std::vector<WrittenArchive> sent_;
};

}  // namespace nv
