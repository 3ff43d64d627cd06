// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/utf16.h"

#include <gtest/gtest.h>

namespace nv {
namespace {

TEST(Utf16, ConvertsBothWaysIncludingSurrogatePairs) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"A", std::string("A\0", 2)},
      {"\xc5\x81", "\x41\x01"},                                  // U+0141
      {"\xe2\x82\xac", "\xac\x20"},                              // U+20AC
      {"\xf0\x9f\x98\x80", std::string("\x3d\xd8\x00\xde", 4)},  // U+1F600
  };
  for (const auto& [utf8, utf16] : cases) {
    EXPECT_EQ(posix::Utf8ToUtf16Le(utf8), utf16) << utf8;
    EXPECT_EQ(posix::Utf16LeToUtf8(utf16), utf8) << utf8;
  }
}

TEST(Utf16, DamagedInputNeverGetsLost) {
  // A lone surrogate becomes U+FFFD; a byte that is not UTF-8 is kept as its Latin-1 letter.
  const std::string lone_high = {'\x3d', '\xd8', 'A', '\0'};
  EXPECT_EQ(posix::Utf16LeToUtf8(lone_high), std::string("\xef\xbf\xbd") + "A");
  EXPECT_EQ(posix::Utf16LeToUtf8(std::string("\x00\xdc", 2)), "\xef\xbf\xbd");
  EXPECT_EQ(posix::Utf8ToUtf16Le("\xff"), std::string("\xff\x00", 2));
  EXPECT_EQ(posix::Utf8ToUtf16Le("\xc0\x80"), std::string("\xc0\x00\x80\x00", 4)) << "overlong";
  EXPECT_EQ(posix::Utf8ToUtf16Le("\xe2\x82"), std::string("\xe2\x00\x82\x00", 4)) << "cut short";
}

}  // namespace
}  // namespace nv
