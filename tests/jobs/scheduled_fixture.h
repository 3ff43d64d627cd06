// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "ftp/ftp_client.h"
#include "jobs/scheduled_backup.h"
#include "tests/jobs/job_fixture.h"
#include "tests/support/recording_ftp_client.h"

namespace nv::test {

// The job fixture with what the scheduled backup adds: a program folder for the transfer
// copies, a filled FTP page, and the program's FTP client (a recording one unless a test puts
// a real one in its place).
class ScheduledFixture : public JobFixture {
 public:
  ScheduledFixture() {
    settings.program_folder = (home.home() / "program").string() + "/";
    fs::create_directories(settings.program_folder);
    settings.ftp_host = "ftp.example.org";
    settings.ftp_port = "21";
    settings.ftp_user = "me";
    settings.ftp_password = "Secret 42";
    settings.ftp_folder = "/backups";
    settings.autobackup_to = kAutoBackupToDisk;
  }

  ScheduledRun RunScheduled() {
    ++jobs_run;
    return ScheduledBackup(Services(), window, *accounts, *archive, stamp, settings, *ftp,
                           last_backup_moment)
        .Run();
  }

  RecordingFtpClient recording_ftp;
  FtpClient* ftp = &recording_ftp;
  int jobs_run = 0;
};

}  // namespace nv::test
