// SPDX-License-Identifier: GPL-3.0-or-later
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include "platform/clock.h"
#include "platform/date_time.h"

namespace nv {
namespace {

// Supplies the current time as a count of days with the time of day as the fraction. Both forms
// start from the same Unix milliseconds: UTC needs just a division, local time goes through
// localtime_r for the zone's rules.
constexpr double kUnixEpochDay = 25569.0;  // 1 January 1970 as a date-time
constexpr double kMsPerDay = 86'400'000.0;

DateTime LocalFromUnixMs(long long unix_ms) {
  // Rounds down, not toward zero, so the millisecond part stays within 0 to 999: -1 ms gives
  // second -1 and 999 ms, where plain division would give second 0 and -1 ms.
  const long long seconds = unix_ms >= 0 ? unix_ms / 1000 : -((-unix_ms + 999) / 1000);
  const std::time_t whole = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&whole, &local);
  DateTimeParts parts;
  parts.year = local.tm_year + 1900;
  parts.month = local.tm_mon + 1;
  parts.day = local.tm_mday;
  parts.hour = local.tm_hour;
  parts.minute = local.tm_min;
  parts.second = local.tm_sec;
  parts.millisecond = static_cast<int>(unix_ms - seconds * 1000);
  return EncodeDateTime(parts);
}

long long UnixMsNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

double LocalFromUtc(double utc) {
  return LocalFromUnixMs(std::llround((utc - kUnixEpochDay) * kMsPerDay));
}

double SystemClock::Now() { return LocalFromUnixMs(UnixMsNow()); }

double SystemClock::UtcNow() {
  return kUnixEpochDay + static_cast<double>(UnixMsNow()) / kMsPerDay;
}

void SystemClock::Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace nv
