// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/date_time.h"

#include <gtest/gtest.h>

namespace nv {
namespace {

struct Case {
  DateTime moment;
  DateTimeParts parts;
};

TEST(DateTime, EncodesAndDecodesKnownMoments) {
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
  EXPECT_EQ(parts.day, 18);
  EXPECT_EQ(parts.hour, 0);
  EXPECT_EQ(parts.millisecond, 0);
}

}  // namespace
}  // namespace nv
