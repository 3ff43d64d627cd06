// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

#include "ftp/ftp_client.h"
#include "jobs/schedule.h"
#include "jobs/scheduled_backup.h"
#include "tests/jobs/job_fixture.h"
#include "tests/support/recording_ftp_client.h"

namespace nv::test {

// The job fixture with what the scheduled backup adds: a program folder for the transfer
// copies, a filled FTP page, the program's FTP client (a recording one unless a test puts a
// real one in its place), and the schedule that the main window keeps.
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
    return ScheduledBackup(Context(ftp)).RunScheduled();
  }
  // The schedule as the main window has it after start.
  void NewSchedule() { schedule.emplace(clock, dialogs, window, StoreCatchUp()); }
  // One tick of Timer1 with the real job, the settings merged with what the core keeps.
  void Tick() {
    SettingsModel shown = settings;
    shown.last_backup = last_backup_moment;
    schedule->ScheduleTick(shown, [this] {
      last_run = RunScheduled();
      return last_run;
    });
  }
  Schedule::CatchUpStore StoreCatchUp() {
    return [this](DateTime started) { catch_ups.push_back(started); };
  }

  RecordingFtpClient recording_ftp;
  FtpClient* ftp = &recording_ftp;
  std::optional<Schedule> schedule{std::in_place, clock, dialogs, window, StoreCatchUp()};
  int jobs_run = 0;
  ScheduledRun last_run;
  // Every start of a catch-up given to the store.
  std::vector<DateTime> catch_ups;
};

}  // namespace nv::test
