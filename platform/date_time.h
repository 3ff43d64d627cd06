// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace nv {

// A moment in the program's date-time form: days since 30 December 1899, the time of day as the
// fraction, local time. 0 means "no backup yet".
using DateTime = double;

struct DateTimeParts {
  int year = 1899;
  int month = 12;  // 1..12
  int day = 30;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int day_of_week = 7;  // 1 = Sunday .. 7 = Saturday
};

// REQUIRES: the parts name a valid calendar date and time.
DateTime EncodeDateTime(const DateTimeParts& parts);
// Splits a date-time into calendar parts; milliseconds are rounded as the date-time is.
DateTimeParts DecodeDateTime(DateTime moment);

}  // namespace nv
