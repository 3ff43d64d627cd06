// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/schedule.h"

#include <cmath>
#include <utility>

#include "jobs/job_messages.h"
#include "platform/date_time.h"
#include "platform/text.h"

namespace nv {
namespace {

constexpr long long kMinutesPerDay = 1440;
constexpr double kHalfMinute = 0.5 / kMinutesPerDay;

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

Schedule::Schedule(Clock& clock, Dialogs& dialogs, JobWindow& window)
    : clock_(clock), dialogs_(dialogs), window_(window) {}

void Schedule::ScheduleTick(const SettingsModel& settings, const Job& job) {
  const Reading now{clock_.Now(), clock_.UtcNow()};
  const std::optional<Reading> before = std::exchange(previous_, now);
  if (settings.day_of_week < 1 || settings.day_of_week > 7) return;
  const DateTimeParts parts = DecodeDateTime(now.local);
  if (parts.day_of_week != settings.day_of_week) return;
  const std::optional<BackupTime> time = ParseBackupTime(settings.backup_time);
  if (!time) {
    // Nothing else would tell that the schedule can never start.
    SetStatus(kScheduleFailedPrefix + ("the backup time \"" + PrintableName(settings.backup_time) +
                                       "\" is not a time in the form HH:MM."));
    return;
  }

  const long long minute = MinuteIndex(parts);
  const long long today = FloorDiv(minute, kMinutesPerDay);
  const Occurrence occurrence{today, time->hour * 60 + time->minute};
  long long start = today * kMinutesPerDay + occurrence.minute_of_day;
  if (moved_ && moved_->occurrence == occurrence) {
    start = moved_->minute;
  } else if (before && SkippedByClockChange(*before, now, start)) {
    moved_ = MovedStart{occurrence, minute};
    start = minute;
  }
  if (minute != start || latch_ == occurrence) return;

  window_.SetTimerEnabled(false);
  if (settings.confirm_skype_shutdown && !dialogs_.Confirm(kScheduledQuestion)) {
    window_.SetTimerEnabled(true);
    return;
  }
  const ScheduledRun run = job();
  if (run.latch) latch_ = occurrence;
  if (run.succeeded) {
    SetStatus("");
  } else if (!run.failure.empty()) {
    SetStatus(kScheduleFailedPrefix + run.failure);
  }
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
