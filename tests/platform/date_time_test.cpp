// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/date_time.h"

#include <gtest/gtest.h>

#include <limits>

namespace nv {
namespace {

// Checks the conversion between a DateTime, a count of days whose fraction is the time of day, and
// its calendar parts: in both directions for known moments, and when decoding at the edges of the
// calendar.
struct Case {
  DateTime moment;
  DateTimeParts parts;
};

TEST(DateTime, EncodesAndDecodesKnownMoments) {
  // Day zero is 30 December 1899, and the last field counts weekdays from Sunday as 1 to Saturday
  // as 7. In 45657.25 the whole part leads to 31 December 2024, a Tuesday, and the quarter of a
  // day to 06:00.
  const Case cases[] = {
      {0.0, {1899, 12, 30, 0, 0, 0, 0, 7}},
      {1.5, {1899, 12, 31, 12, 0, 0, 0, 1}},
      // 18 March 2006, 19:00:05 (a Saturday).
      {38794.0 + (19 * 3600 + 5) / 86400.0, {2006, 3, 18, 19, 0, 5, 0, 7}},
      {36526.0, {2000, 1, 1, 0, 0, 0, 0, 7}},
      {45657.25, {2024, 12, 31, 6, 0, 0, 0, 3}},
  };
  for (const Case& c : cases) {
    const DateTimeParts got = DecodeDateTime(c.moment);
    EXPECT_EQ(got.year, c.parts.year) << c.moment;
    EXPECT_EQ(got.month, c.parts.month) << c.moment;
    EXPECT_EQ(got.day, c.parts.day) << c.moment;
    EXPECT_EQ(got.hour, c.parts.hour) << c.moment;
    EXPECT_EQ(got.minute, c.parts.minute) << c.moment;
    EXPECT_EQ(got.second, c.parts.second) << c.moment;
    EXPECT_EQ(got.day_of_week, c.parts.day_of_week) << c.moment;
    EXPECT_NEAR(EncodeDateTime(c.parts), c.moment, 1e-9) << c.moment;
  }
}

TEST(DateTime, RoundsToTheNearestMillisecondWithoutLosingADay) {
  // One tenth of a millisecond before midnight belongs to the next day.
  const DateTimeParts parts = DecodeDateTime(38794.0 - 1e-9);
  // 1e-9 of a day is 0.0864 ms, so the time of day rounds up to a full 24 hours. That has to carry
  // into the date, or the result would be the 17th.
  EXPECT_EQ(parts.day, 18);
  EXPECT_EQ(parts.hour, 0);
  EXPECT_EQ(parts.millisecond, 0);
}

TEST(DateTime, MomentsBeyondTheCalendarDecodeAsYearZero) {
  using Limits = std::numeric_limits<double>;
  // Both bounds are themselves outside the calendar, while half a day inside them is noon of its
  // first or last day. Year 0 marks the failure and the other parts stay those of day zero. 9.3e18
  // does not fit a signed 64-bit integer and NaN compares false with every number, so the range
  // has to be settled before a conversion to an integer.
  const struct {
    DateTime moment;
    int year, month, day, hour;
  } cases[] = {
      {Limits::lowest(), 0, 12, 30, 0},
      {-1e300, 0, 12, 30, 0},
      {-9.3e18, 0, 12, 30, 0},
      {kBeforeYear1, 0, 12, 30, 0},
      {kBeforeYear1 + 0.5, 1, 1, 1, 12},
      {kAfterYear9999 - 0.5, 9999, 12, 31, 12},
      {kAfterYear9999, 0, 12, 30, 0},
      {9.3e18, 0, 12, 30, 0},
      {Limits::max(), 0, 12, 30, 0},
      {Limits::infinity(), 0, 12, 30, 0},
      {-Limits::infinity(), 0, 12, 30, 0},
      {Limits::quiet_NaN(), 0, 12, 30, 0},
      {Limits::denorm_min(), 1899, 12, 30, 0},
  };
  for (const auto& c : cases) {
    const DateTimeParts got = DecodeDateTime(c.moment);
    EXPECT_EQ(got.year, c.year) << c.moment;
    EXPECT_EQ(got.month, c.month) << c.moment;
    EXPECT_EQ(got.day, c.day) << c.moment;
    EXPECT_EQ(got.hour, c.hour) << c.moment;
  }
}

}  // namespace
}  // namespace nv
