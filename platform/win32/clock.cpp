// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock.h"

#include <windows.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/date_time.h"

namespace nv {

namespace {

// Converts between Windows time structures and date-times, which are doubles counting days. The
// clock reads local time through calendar fields and UTC through 100-nanosecond ticks since 1601.
// LocalFromUtc goes from days to ticks to fields, because the time zone call takes fields, and
// hands back its input when a step cannot be done.
constexpr double kFileTimeEpochDay = -109205.0;  // 1 January 1601 as a date-time
constexpr double kTicksPerDay = 864'000'000'000.0;

double DateTimeFromSystemTime(const SYSTEMTIME& time) {
  DateTimeParts parts;
  parts.year = time.wYear;
  parts.month = time.wMonth;
  parts.day = time.wDay;
  parts.hour = time.wHour;
  parts.minute = time.wMinute;
  parts.second = time.wSecond;
  parts.millisecond = time.wMilliseconds;
  return EncodeDateTime(parts);
}

double FromFileTimeTicks(ULONGLONG ticks) {
  return kFileTimeEpochDay + static_cast<double>(ticks) / kTicksPerDay;
}

}  // namespace

double LocalFromUtc(double utc) {
  // 25569.0 lies 134774 days after the 1601 epoch, giving 116444736000000000 ticks; rounding
  // absorbs the fraction left by the division.
  const double ticks = std::round((utc - kFileTimeEpochDay) * kTicksPerDay);
  // Written as a negation so that NaN is caught along with dates before 1601.
  if (!(ticks >= 0)) return utc;
  ULARGE_INTEGER value{};
  value.QuadPart = static_cast<ULONGLONG>(ticks);
  const FILETIME file_time{value.LowPart, value.HighPart};
  SYSTEMTIME universal{};
  SYSTEMTIME local{};
  if (!FileTimeToSystemTime(&file_time, &universal) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
    return utc;
  return DateTimeFromSystemTime(local);
}

double SystemClock::Now() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  return DateTimeFromSystemTime(local);
}

double SystemClock::UtcNow() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER ticks{};
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  return FromFileTimeTicks(ticks.QuadPart);
}

void SystemClock::Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace nv
