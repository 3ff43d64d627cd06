// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "tests/support/scoped_time_zone.h"

namespace nv::test {
namespace {

// Checks that the zone set by a ScopedTimeZone reaches both LocalFromUtc and the system clock,
// comparing decoded moments as plain vectors so that a mismatch prints all compared parts at once.
std::vector<int> Parts(DateTime moment) {
  const DateTimeParts p = DecodeDateTime(moment);
  return {p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond};
}

// The wall clock of a zone around both of its daylight-saving changes.
TEST(ClockTest, LocalFromUtcFollowsTheZonesChanges) {
  ScopedTimeZone warsaw("Europe/Warsaw");
  struct Case {
    DateTimeParts utc;
    std::vector<int> local;
  };
  // Warsaw is one hour ahead of UTC in winter and two in summer, and both changes fall at 01:00
  // UTC. In March 01:59:59 is followed by 03:00:00; in October 02:59:59 is followed by 02:00:00,
  // so a local hour occurs twice.
  const std::vector<Case> cases = {
      {{2026, 3, 29, 0, 59, 59, 250}, {2026, 3, 29, 1, 59, 59, 250}},
      {{2026, 3, 29, 1, 0, 0}, {2026, 3, 29, 3, 0, 0, 0}},
      {{2026, 10, 25, 0, 59, 59}, {2026, 10, 25, 2, 59, 59, 0}},
      {{2026, 10, 25, 1, 0, 0}, {2026, 10, 25, 2, 0, 0, 0}},
      {{2026, 12, 31, 23, 30, 0}, {2027, 1, 1, 0, 30, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.utc.month) + "/" + std::to_string(c.utc.hour));
    EXPECT_EQ(Parts(LocalFromUtc(EncodeDateTime(c.utc))), c.local);
  }
}

// The two readings of the machine's clock differ by the zone's offset.
TEST(ClockTest, SystemClockReadingsDifferByTheZonesOffset) {
  struct Case {
    const char* zone;
    double offset_minutes;
  };
  for (const Case c : {Case{"UTC", 0}, Case{"Asia/Kolkata", 330}, Case{"America/Caracas", -240}}) {
    SCOPED_TRACE(c.zone);
    ScopedTimeZone zone(c.zone);
    SystemClock clock;
    const double utc = clock.UtcNow();
    const double local = clock.Now();
    // A moment counts days, and a day has 1440 minutes. The two readings are taken one after the
    // other; rounding to whole minutes absorbs the time between them.
    EXPECT_EQ(std::round((local - utc) * 1440), c.offset_minutes);
  }
}

}  // namespace
}  // namespace nv::test
