// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "jobs/job.h"
#include "jobs/old_archives.h"
#include "platform/date_time.h"

namespace nv {

// ComboBox2, "Backup to:".
enum AutoBackupTo { kAutoBackupToDisk = 0, kAutoBackupToFtp = 1, kAutoBackupToDiskAndFtp = 2 };

// How a scheduled job ended, for the tick that ran it.
struct ScheduledRun {
  // A disk part or an upload succeeded: later ticks of the scheduled minute start nothing.
  bool latch = false;
  // Every part of the destination did all its work.
  bool succeeded = false;
  // Why not, on one line, for the tray; empty when it succeeded or the user stopped it.
  std::string failure;
  // The checked accounts it backed up or tried to.
  std::vector<std::string> accounts;
  // Old archives beyond the number to keep that could not be deleted, each with the reason.
  std::vector<std::string> not_deleted;
};

// The job of the weekly schedule: the checked accounts packed into the backup folder, sent to
// the FTP server, or both, with or without a visible main window. It refuses without checked
// accounts or with an incomplete FTP server page (also for "disk"), and the closing steps run
// also after a refusal. An error raised while an archive is named, written or sent is shown with
// kErrorRaisedPrefix over the main window, shown first when hidden, and ends the job; any other
// error that escapes (connecting, entering the server folder, deleting there) is shown after the
// closing steps. A connection left open by an earlier job is used. Archives are checked and old
// ones deleted as by the backups to disk and to FTP, in each place whose part succeeded.
// REQUIRES: the context has the FTP client, with its transfer events bound to the progress
// window; the timer is disabled.
class ScheduledBackup final : public Job {
 public:
  explicit ScheduledBackup(JobContext context) : Job(std::move(context)) {}

  // Runs the job to its end and tells how it ended.
  ScheduledRun RunScheduled();

  // The moment that names the archives of the run (0 when a refusal ended it).
  DateTime BackupMoment() const { return backup_moment_; }

 private:
  bool Admit() override { return true; }
  bool Work() override;
  void Close() override;
  void Escaped(const std::string& cause) override { Record(cause); }

  bool DiskPart(bool disk_alone);
  bool FtpPart(bool disk_and_ftp);
  // Writes the archive of the checked account at `index` and sends it; false when the archive
  // could not be written (recorded by name). A failed upload ends the job.
  bool SendAccount(std::size_t index, bool disk_and_ftp);
  // Names the archive of `account` (in the folder that `path_of` puts the archive name with
  // the run's stamp into), writes the current AccountFileList into it and checks it
  // (CheckWrittenArchive); false when the component reported a failure or the archive is
  // damaged. An error raised meanwhile ends the job.
  bool WriteArchive(const std::string& account,
                    const std::function<std::string(const std::string& stamp)>& path_of);
  // Shows the error box with `message` and `more` after it over the main window, records
  // `message` as the failure and ends the job.
  [[noreturn]] void RaiseAndEnd(const std::string& message, const std::string& more = {});
  // Records why the run did not succeed; the first cause is kept.
  void Record(const std::string& cause);

  DateTime backup_moment_ = 0;
  std::vector<AccountEntry> checked_;
  std::vector<std::string> account_file_list_;
  // Files that became shorter while they were read, in every archive of this run.
  std::vector<std::string> changed_;
  // The archives the server holds whole, by account.
  std::vector<WrittenArchive> sent_;
  // Old archives of this run that could not be deleted, in the backup folder or on the server.
  std::vector<std::string> not_deleted_;
  ScheduledRun run_;
};

}  // namespace nv
