// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/date_time.h"

#include <cmath>
#include <cstdint>

namespace nv {
namespace {

// Converts between calendar parts and fractional day counts by way of whole days from 1970-01-01.
// Encoding turns the date into such a count, shifts it to the 1899 epoch and adds the time of day;
// decoding undoes the shift and splits the count again. Both day-count helpers must use the same
// March-based calendar and 400-year cycles, or a date would not survive the round trip.
constexpr std::int64_t kMsPerDay = 86'400'000;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last: January and February belong to the
  // year before.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are lowered first to land in the earlier
  // 400-year era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Comes to -25569, so day 25569 of the 1899 form is 1970-01-01.
constexpr std::int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

}  // namespace

DateTime EncodeDateTime(const DateTimeParts& p) {
  const double days = static_cast<double>(
      DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) -
      kEpochOffset);
  const double time =
      ((p.hour * 60.0 + p.minute) * 60.0 + p.second + p.millisecond / 1000.0) / 86400.0;
  // Before the epoch the fraction still counts forward from midnight.
  return days >= 0 ? days + time : days - time;
}

DateTimeParts DecodeDateTime(DateTime moment) {
  // Stored values come from outside; beyond the calendar the day count would not fit the
  // integer conversions below.
  if (!(moment > kBeforeYear1 && moment < kAfterYear9999)) {
    DateTimeParts none;
    none.year = 0;
    return none;
  }
  double whole = std::trunc(moment);
  // The fraction's size is the time of day on both sides of the epoch: -1.25 gives 21,600,000 ms,
  // 06:00 on 29 December 1899.
  std::int64_t ms = std::llround(std::fabs(moment - whole) * kMsPerDay);
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    whole += moment >= 0 ? 1 : -1;
  }
  DateTimeParts parts;
  const std::int64_t days = static_cast<std::int64_t>(whole) + kEpochOffset;
  CivilFromDays(days, parts.year, parts.month, parts.day);
  parts.hour = static_cast<int>(ms / 3'600'000);
  parts.minute = static_cast<int>(ms / 60'000 % 60);
  parts.second = static_cast<int>(ms / 1000 % 60);
  parts.millisecond = static_cast<int>(ms % 1000);
  // 1970-01-01 was a Thursday (5 when Sunday is 1).
  parts.day_of_week = static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;
  return parts;
}

}  // namespace nv
