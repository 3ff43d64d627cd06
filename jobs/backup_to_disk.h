// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "jobs/job.h"
#include "platform/date_time.h"

namespace nv {

// "Backup to disk" (and the tray's "Backup now"): one archive per checked account in the backup
// folder, all named with the stamp of one moment. Refused without checked accounts or without
// the backup folder; asks about chats when "Confirm Skype shut down" is on. Each archive is read
// back when "Check archives" is on, a damaged one counting as not written. Once every archive
// was written, the old archives of each account beyond "Keep backups" are deleted from the
// folder. True when every archive was written.
class BackupToDisk final : public Job {
 public:
  explicit BackupToDisk(JobContext context) : Job(std::move(context)) {}

  // The moment that names the archives of the last run (0 before the checks passed).
  DateTime BackupMoment() const { return backup_moment_; }
  // The files of the last account packed (AccountFileList).
  const std::vector<std::string>& AccountFileList() const { return account_file_list_; }

 private:
  bool Admit() override;
  bool Work() override;
  void Close() override;

  DateTime backup_moment_ = 0;
  std::vector<std::string> account_file_list_;
};

}  // namespace nv
