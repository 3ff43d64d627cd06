// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/json.h"
#include "cli/progress_bar.h"

namespace nv::cli {
namespace {

// Pins down the exact text of two small helpers behind the command line's output. JsonString is
// fed ordinary, reserved and malformed bytes. ProgressBar::Line is a pure function of bytes,
// seconds and width, so its whole line can be compared. The last test drives a live ProgressBar
// over a string stream, where the clock is real and only the stable parts of the text are checked.
TEST(JsonString, EscapesWhatJsonReservesAndReplacesBytesThatAreNotUtf8) {
  // Each byte that cannot belong to valid UTF-8 becomes its own U+FFFD (EF BF BD): the two bytes
  // of "\xC0\xAF" give two marks, the four of "\xF4\x90\x80\x80" give four. The NUL case passes
  // its length, 5, because a plain literal would stop at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"\xE9t\xE9", "\"\xEF\xBF\xBDt\xEF\xBF\xBD\""},                                // Windows ANSI
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                                  // overlong "/"
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // a surrogate
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // > U+10FFFF
      {"end\xE2\x82", "\"end\xEF\xBF\xBD\xEF\xBF\xBD\""},                            // cut short
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(JsonString(text), json) << text;
}

TEST(ProgressLine, ShowsBarPercentBytesRateAndTimeLeft) {
  struct Case {
    std::int64_t done, total;
    double seconds;
    int columns;
    std::string line;
  };
  // The rate is done/seconds and the time left is the remainder at that rate: 1 MiB of 1000 MiB
  // after 1 s leaves 999 s, shown as 16:39. A total of 0 means an unknown size, so bar, percent
  // and time disappear. At 40 columns the 40-character text with the time no longer fits in 39,
  // and dropping the time makes room for a ten-cell bar.
  const Case cases[] = {
      {0, 2048, 0, 60, "[...................]   0%  0 B / 2.0 KiB  --/s  --:-- left"},
      {1024, 2048, 2, 60, "[######.......]  50%  1.0 KiB / 2.0 KiB  512 B/s  0:02 left"},
      {2048, 2048, 4, 60, "[#############] 100%  2.0 KiB / 2.0 KiB  512 B/s  0:00 left"},
      {3 << 20, 4 << 20, 3, 0,
       "[#######################........]  75%  3.0 MiB / 4.0 MiB  1.0 MiB/s  0:01 left"},
      {1 << 20, 1000LL << 20, 1, 50, "  0%  1.0 MiB / 1000.0 MiB  1.0 MiB/s  16:39 left"},
      {5LL << 30, 10LL << 30, 1, 30, " 50%  5.0 GiB / 10.0 GiB"},
      {10, 100, 1, 20, " 10%  10 B / 100 B"},
      {1 << 20, 1 << 30, 1, 60, "[..........]   0%  1.0 MiB / 1.0 GiB  1.0 MiB/s  17:03 left"},
      {5000, 0, 2, 60, "4.9 KiB  2.4 KiB/s"},
      {1, 3600 * 2 + 1, 1, 45, "  0%  1 B / 7.0 KiB  1 B/s  2:00:00 left"},
      {1, 3600 * 2 + 1, 1, 40, "[..........]   0%  1 B / 7.0 KiB  1 B/s"},
      {1, 3600 * 2 + 1, 1, 30, "  0%  1 B / 7.0 KiB  1 B/s"},
  };
  for (const Case& c : cases) {
    const std::string line = ProgressBar::Line(c.done, c.total, c.seconds, c.columns);
    EXPECT_EQ(line, c.line) << c.done << " of " << c.total;
    // The last column stays free: a terminal would wrap there.
    EXPECT_LT(line.size(), static_cast<std::size_t>(c.columns > 0 ? c.columns : 80));
  }
}

TEST(ProgressLine, DisabledWritesNothingAndEnabledEndsItsLine) {
  for (const bool enabled : {false, true}) {
    std::ostringstream err;
    {
      ProgressBar bar(err, enabled, 100, 80);
      // Interrupt must end the drawn line so that the message starts in column one, and the next
      // Update then draws a new bar. Finish shows the full 100 B although the last update said 20,
      // and the update after it must draw nothing.
      bar.Update(10);
      bar.Interrupt();
      err << "message\n";
      bar.Update(20);
      bar.Finish();
      bar.Update(30);
    }
    if (!enabled) {
      EXPECT_EQ(err.str(), "message\n");
    } else {
      EXPECT_TRUE(err.str().starts_with("\r[")) << err.str();
      EXPECT_NE(err.str().find("\nmessage\n\r["), std::string::npos) << err.str();
      // The elapsed time depends on the machine, so the rate may be unknown or any number; both
      // forms are accepted.
      EXPECT_TRUE(err.str().ends_with("100%  100 B / 100 B  --/s  0:00 left\n") ||
                  err.str().find(" 100%  100 B / 100 B  ") != std::string::npos)
          << err.str();
      EXPECT_EQ(err.str().find("30 B"), std::string::npos) << "no draw after the end";
    }
  }
}

}  // namespace
}  // namespace nv::cli
