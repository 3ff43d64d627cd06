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
//
// A missed run is caught up once ("Run a missed backup at start"): at the first tick after the
// program starts, or after a pause of the ticks (a sleeping machine), when the last scheduled
// minute passed while the program was not running or not ticking (after "Last run", or after the
// tick before the pause) and no backup has been made since it. It takes the same steps as the
// scheduled job, and its start counts as a run, so it is not caught up again. Minutes are
// compared on the wall clock, so the skipped and the repeated hour of daylight saving count as
// any other.
class Schedule {
 public:
  // Runs the scheduled job (a ScheduledBackup) and tells how it ended.
  using Job = std::function<ScheduledRun()>;
  // Stores the moment a catch-up begins as "Last run", so that a later start does not catch up
  // the same week again.
  using CatchUpStore = std::function<void(DateTime started)>;

  // The references must outlive the schedule; `window` is the main window.
  Schedule(Clock& clock, Dialogs& dialogs, JobWindow& window, CatchUpStore store = {});

  // One tick. `settings` gives the day, the time, "Confirm Skype shut down", the missed-run
  // option, the last backup and "Last run" as the window shows them now. When the
  // scheduled minute has come and its job has not succeeded yet, or a missed run is due: the
  // timer off, the question when confirming (No: the timer on again; the scheduled minute asks
  // again at the next tick, a catch-up does not), then `job`, whose closing steps switch the
  // timer on again. A failure (a refusal too) sets the tray's status to kScheduleFailedPrefix and
  // its cause; a success clears it; so does nothing else. A job that ends while the window is
  // hidden is told in a notification. (The old program's Timer1Timer.)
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
  // The minute (a wall-clock minute index) of a scheduled run that was missed and is to be
  // caught up at this tick, if any.
  std::optional<long long> MissedRun(const SettingsModel& settings, const Reading& now,
                                     const std::optional<Reading>& before,
                                     int scheduled_minute_of_day) const;
  // The question, the job, the status and the notification of one run; false after a No.
  bool RunJob(const SettingsModel& settings, const Job& job, ScheduledRun& run);
  void Notify(const SettingsModel& settings, const ScheduledRun& run);
  void SetStatus(const std::string& status);

  Clock& clock_;
  Dialogs& dialogs_;
  JobWindow& window_;
  CatchUpStore catch_up_store_;
  // The start of the last catch-up of this run.
  std::optional<double> caught_up_;
  // ScheduleLatch: set once a job of the occurrence has succeeded (or an upload has).
  std::optional<Occurrence> latch_;
  std::optional<MovedStart> moved_;
  std::optional<Reading> previous_;
  std::string status_;
};

}  // namespace nv
