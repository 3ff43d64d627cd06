// SPDX-License-Identifier: GPL-3.0-or-later
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/clock.h"
#include "platform/date_time.h"

namespace nv {

// Splits the system time into local calendar parts and encodes them as one number, so the result
// follows the local time zone.
double SystemClock::Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // time_t holds whole seconds, so the milliseconds come from the remainder: 12,345 ms leave 345.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) %
                  std::chrono::seconds(1);
  std::tm local{};
  localtime_r(&seconds, &local);
  DateTimeParts parts;
  // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  parts.year = local.tm_year + 1900;
  parts.month = local.tm_mon + 1;
  parts.day = local.tm_mday;
  parts.hour = local.tm_hour;
  parts.minute = local.tm_min;
  parts.second = local.tm_sec;
  parts.millisecond = static_cast<int>(ms.count());
  return EncodeDateTime(parts);
}

void SystemClock::Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace nv
