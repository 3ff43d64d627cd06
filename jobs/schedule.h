// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "jobs/job_window.h"
#include "jobs/scheduled_backup.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "settings/settings_model.h"

namespace nv {

// The time of day of the weekly backup (MaskEdit1).
struct BackupTime {
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
};

// "HH:MM" exactly: two digits of hour 00..23, ":", two digits of minute 00..59. Anything else
// (blanks, one digit, "24:00") names no time, and the schedule never starts with it.
std::optional<BackupTime> ParseBackupTime(std::string_view text);

// The weekly schedule, which the main window keeps for the program's life and runs at every tick
// of its minute timer (Timer1, 10 s) while the timer is enabled.
//
// It follows the local wall clock. On the days the clock changes for daylight saving the
// scheduled minute brings one backup, never two, and never none while the program runs:
// - The clock is put forward over the scheduled minute (02:30 when 02:00 becomes 03:00): the
//   job starts at the first tick after the change, and that tick's minute stands for the
//   scheduled one for the rest of the minute (a No or a refusal asks again at the next tick).
//   The change is told apart from a pause of the program (a sleeping machine, a long job) by
//   the zone's offset: between the tick before and the tick after, Now() less UtcNow() grew,
//   and the wall clock less that growth had not yet left the scheduled minute, so it was the
//   change, not the pause, that took the minute away. A minute passed over while the program
//   did not tick is not caught up, as on any other day.
// - The clock goes back over the scheduled minute (02:30 comes twice when 03:00 becomes
//   02:00): ScheduleLatch names the occurrence (local date and scheduled minute) whose job
//   succeeded, so the second 02:30 finds it set; a first 02:30 that did not succeed (a No, a
//   refusal, a failure) leaves it clear and the second one tries again.
class Schedule {
 public:
  // Runs the scheduled job (a ScheduledBackup) and tells how it ended.
  using Job = std::function<ScheduledRun()>;

  // The references must outlive the schedule; `window` is the main window.
  Schedule(Clock& clock, Dialogs& dialogs, JobWindow& window);

  // One tick. `settings` gives the day, the time and "Confirm Skype shut down" as the window
  // shows them now. When the scheduled minute has come and its job has not succeeded yet: the
  // timer off, the question when confirming (No: the timer on again, asked again at the next
  // tick), then `job`, whose closing steps switch the timer on again. A failure (a refusal too)
  // sets the tray's status to kScheduleFailedPrefix and its cause; a success clears it; so does
  // nothing else. (The old program's Timer1Timer.)
  void ScheduleTick(const SettingsModel& settings, const Job& job);

  // The status last given to JobWindow::SetScheduleStatus (empty at start).
  const std::string& Status() const { return status_; }

 private:
  // A wall-clock reading and the same moment in UTC.
  struct Reading {
    double local = 0;
    double utc = 0;
  };
  // One scheduled minute on one local date.
  struct Occurrence {
    long long day = 0;
    int minute_of_day = 0;
    bool operator==(const Occurrence&) const = default;
  };
  // The occurrence whose minute the clock skipped, and the minute that stands for it.
  struct MovedStart {
    Occurrence occurrence;
    long long minute = 0;
  };

  static bool SkippedByClockChange(const Reading& before, const Reading& now,
                                   long long scheduled_minute);
  void SetStatus(const std::string& status);

  Clock& clock_;
  Dialogs& dialogs_;
  JobWindow& window_;
  // ScheduleLatch: set once a job of the occurrence has succeeded (or an upload has).
  std::optional<Occurrence> latch_;
  std::optional<MovedStart> moved_;
  std::optional<Reading> previous_;
  std::string status_;
};

}  // namespace nv
