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

// The moments that name a calendar date: from 1 January of the year 1 (whose negative values
// count the time of day forward from -693593) to the end of 31 December 9999, both exclusive.
inline constexpr DateTime kBeforeYear1 = -693594.0;
inline constexpr DateTime kAfterYear9999 = 2958466.0;

// REQUIRES: the parts name a valid calendar date and time.
DateTime EncodeDateTime(const DateTimeParts& parts);
// Splits a date-time into calendar parts; milliseconds are rounded as the date-time is. A
// moment outside (kBeforeYear1, kAfterYear9999), infinite or not a number, names no date: it
// gives the parts of DateTimeParts{} with the year 0.
DateTimeParts DecodeDateTime(DateTime moment);

}  // namespace nv
