// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/schedule.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "jobs/job_messages.h"
#include "platform/date_time.h"
#include "platform/text.h"

namespace nv {
namespace {

constexpr long long kMinutesPerDay = 1440;
constexpr long long kMinutesPerWeek = 7 * kMinutesPerDay;
constexpr double kHalfMinute = 0.5 / kMinutesPerDay;
// Ticks come every 10 s while the timer runs; a longer silence was a sleep, a job or a program
// that was not running.
constexpr double kWakeGap = 2.0 / kMinutesPerDay;

long long FloorDiv(long long a, long long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// The minutes since 30 December 1899 of a local reading, on the calendar DecodeDateTime gives.
long long MinuteIndex(const DateTimeParts& parts) {
  const DateTime date =
      EncodeDateTime({.year = parts.year, .month = parts.month, .day = parts.day});
  return std::llround(date) * kMinutesPerDay + parts.hour * 60 + parts.minute;
}
long long MinuteIndex(double local) { return MinuteIndex(DecodeDateTime(local)); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<BackupTime> ParseBackupTime(std::string_view text) {
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  for (const std::size_t i : {0, 1, 3, 4})
    if (!IsDigit(text[i])) return std::nullopt;
  const BackupTime time{(text[0] - '0') * 10 + (text[1] - '0'),
                        (text[3] - '0') * 10 + (text[4] - '0')};
  if (time.hour > 23 || time.minute > 59) return std::nullopt;
  return time;
}

Schedule::Schedule(Clock& clock, Dialogs& dialogs, JobWindow& window, CatchUpStore store)
    : clock_(clock), dialogs_(dialogs), window_(window), catch_up_store_(std::move(store)) {}

void Schedule::ScheduleTick(const SettingsModel& settings, const Job& job) {
  const Reading now{clock_.Now(), clock_.UtcNow()};
  const std::optional<Reading> before = std::exchange(previous_, now);
  if (settings.day_of_week < 1 || settings.day_of_week > 7) return;
  const DateTimeParts parts = DecodeDateTime(now.local);
  const bool scheduled_day = parts.day_of_week == settings.day_of_week;
  const std::optional<BackupTime> time = ParseBackupTime(settings.backup_time);
  if (!time) {
    // Nothing else would tell that the schedule can never start.
    if (scheduled_day) {
      SetStatus(kScheduleFailedPrefix +
                ("the backup time \"" + PrintableName(settings.backup_time) +
                 "\" is not a time in the form HH:MM."));
    }
    return;
  }

  const long long minute = MinuteIndex(parts);
  const int minute_of_day = time->hour * 60 + time->minute;
  if (scheduled_day) {
    const long long today = FloorDiv(minute, kMinutesPerDay);
    const Occurrence occurrence{today, minute_of_day};
    long long start = today * kMinutesPerDay + occurrence.minute_of_day;
    if (moved_ && moved_->occurrence == occurrence) {
      start = moved_->minute;
    } else if (before && SkippedByClockChange(*before, now, start)) {
      moved_ = MovedStart{occurrence, minute};
      start = minute;
    }
    if (minute == start) {
      if (latch_ == occurrence) return;
      ScheduledRun run;
      if (RunJob(settings, job, run) && run.latch) latch_ = occurrence;
      return;
    }
  }

  const std::optional<long long> missed = MissedRun(settings, now, before, minute_of_day);
  if (!missed) return;
  // One catch-up per missed run, whatever its answer or outcome.
  caught_up_ = now.local;
  if (catch_up_store_) catch_up_store_(now.local);
  ScheduledRun run;
  RunJob(settings, job, run);
}

std::optional<long long> Schedule::MissedRun(const SettingsModel& settings, const Reading& now,
                                             const std::optional<Reading>& before,
                                             int scheduled_minute_of_day) const {
  if (!settings.run_missed_backup) return std::nullopt;
  // Only a start or a wake-up finds a run missed: a schedule changed while the program runs
  // does not start one at once.
  if (before && now.utc - before->utc < kWakeGap) return std::nullopt;
  // Since when the program was away: the tick before the pause, or its last run. A first run
  // has missed nothing.
  const double away_since =
      before ? before->local : std::max(settings.last_run, caught_up_.value_or(0));
  if (away_since == 0) return std::nullopt;
  const DateTimeParts parts = DecodeDateTime(now.local);
  const long long minute = MinuteIndex(parts);
  const long long today = FloorDiv(minute, kMinutesPerDay);
  const int days_back = (parts.day_of_week - settings.day_of_week + 7) % 7;
  long long last = (today - days_back) * kMinutesPerDay + scheduled_minute_of_day;
  // The last scheduled minute that has passed: this one is still the scheduled job's.
  if (last >= minute) last -= kMinutesPerWeek;
  if (MinuteIndex(away_since) >= last) return std::nullopt;
  if (caught_up_ && MinuteIndex(*caught_up_) >= last) return std::nullopt;
  if (settings.last_backup != 0 && MinuteIndex(settings.last_backup) >= last) return std::nullopt;
  return last;
}

bool Schedule::RunJob(const SettingsModel& settings, const Job& job, ScheduledRun& run) {
  window_.SetTimerEnabled(false);
  if (settings.confirm_skype_shutdown && !dialogs_.Confirm(kScheduledQuestion)) {
    window_.SetTimerEnabled(true);
    return false;
  }
  run = job();
  if (run.succeeded) {
    SetStatus("");
  } else if (!run.failure.empty()) {
    SetStatus(kScheduleFailedPrefix + run.failure);
  }
  Notify(settings, run);
  return true;
}

void Schedule::Notify(const SettingsModel& settings, const ScheduledRun& run) {
  if (window_.IsVisible()) return;
  if (!run.succeeded) {
    // A run the user stopped tells nothing.
    if (!run.failure.empty()) window_.Notify(kScheduleFailedPrefix + run.failure, true);
    return;
  }
  std::string names;
  for (const std::string& account : run.accounts)
    names += (names.empty() ? "" : ", ") + PrintableName(account);
  const char* place = settings.autobackup_to == kAutoBackupToDisk  ? kNotifiedDisk
                      : settings.autobackup_to == kAutoBackupToFtp ? kNotifiedFtp
                                                                   : kNotifiedDiskAndFtp;
  std::string text = kNotifiedBackupOf + names + place;
  // Hidden, no box names them: the notification does, and stays as a failure's does.
  if (!run.not_deleted.empty()) {
    text += std::string(" ") + kOldArchivesNotDeleted;
    for (std::size_t i = 0; i < run.not_deleted.size(); ++i)
      text += (i == 0 ? " " : ", ") + PrintableName(run.not_deleted[i]);
  }
  window_.Notify(text, !run.not_deleted.empty());
}

bool Schedule::SkippedByClockChange(const Reading& before, const Reading& now,
                                    long long scheduled_minute) {
  const double forward = (now.local - now.utc) - (before.local - before.utc);
  if (forward < kHalfMinute) return false;
  // No tick fell into the scheduled minute...
  if (!(MinuteIndex(before.local) < scheduled_minute && scheduled_minute < MinuteIndex(now.local)))
    return false;
  // ...and the wall clock, had it not been put forward, would not yet have left it.
  const double unchanged = now.local - forward;
  return unchanged < static_cast<double>(scheduled_minute + 1) / kMinutesPerDay;
}

void Schedule::SetStatus(const std::string& status) {
  if (status == status_) return;
  status_ = status;
  window_.SetScheduleStatus(status_);
}

}  // namespace nv
