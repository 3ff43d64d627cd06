// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_cipher.h"

#include <gtest/gtest.h>

#include <random>

namespace nv {
namespace {

// Pins down how settings texts are enciphered into base64 and read back, both as fixed examples
// and as round trips. Each test gets a new fixture whose cipher is keyed in SetUp, since
// deciphering fails until InitKey has run. EncipherText returns the stored text directly, while
// DecipherText returns a result to check with ok() before its value is used.
class SettingsCipherTest : public ::testing::Test {
 protected:
  void SetUp() override { cipher_.InitKey("586412"); }
  SettingsCipher cipher_;
};

// Round trips alone would still pass if both directions changed together, so fixed texts hold the
// format. The first eight bytes of "abcdefghi" encipher as "abcdefgh" does, but "abc" is no prefix
// of either: a short text is enciphered differently.
TEST_F(SettingsCipherTest, GivesTheKnownStoredTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "dETM"},
      {"abcdefgh", "WoVX0jSBww0="},
      {"abcdefghi", "WoVX0jSBww3n"},
  };
  for (const auto& [plain, stored] : cases) {
    EXPECT_EQ(cipher_.EncipherText(plain), stored) << plain;
    auto back = cipher_.DecipherText(stored);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), plain);
  }
}

TEST_F(SettingsCipherTest, EmptyTextStaysEmptyBothWays) {
  EXPECT_EQ(cipher_.EncipherText(""), "");
  auto back = cipher_.DecipherText("");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), "");
  // Nothing but separators is an empty text too.
  EXPECT_EQ(cipher_.DecipherText(" \r\n;").value(), "");
}

// Four characters for each three bytes begun: 16 bytes make six groups, so 24 characters. Padding
// eight bytes up to sixteen would give 24 instead of 12.
TEST_F(SettingsCipherTest, StoredLengthFollowsThePlainLengthWithoutPadding) {
  const std::pair<std::size_t, std::size_t> cases[] = {{1, 4},   {2, 4},   {3, 4},  {4, 8},
                                                       {6, 8},   {7, 12},  {8, 12}, {9, 12},
                                                       {16, 24}, {17, 24}, {30, 40}};
  for (const auto& [plain_length, stored_length] : cases) {
    const std::string stored = cipher_.EncipherText(std::string(plain_length, 'x'));
    EXPECT_EQ(stored.size(), stored_length) << plain_length;
    EXPECT_EQ(stored.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos)
        << stored;
  }
  // Eight bytes are two full groups and two bytes over, which base64 ends with a single "=".
  const std::string eight = cipher_.EncipherText("12345678");
  EXPECT_TRUE(eight.ends_with("=") && !eight.ends_with("=="));
}

TEST_F(SettingsCipherTest, SameTextAlwaysGivesTheSameStoredText) {
  const std::string first = cipher_.EncipherText("alice;bob;");
  // The result is dropped on purpose: the call would shift the next text if any chaining state
  // outlived it.
  cipher_.EncipherText("something else in between, longer than a block");
  EXPECT_EQ(cipher_.EncipherText("alice;bob;"), first);
  SettingsCipher fresh;
  fresh.InitKey("586412");
  EXPECT_EQ(fresh.EncipherText("alice;bob;"), first);
}

TEST_F(SettingsCipherTest, EveryByteSequenceRoundTrips) {
  // The fixed seed repeats the same bytes on every run, so a failing length can be reproduced.
  std::mt19937 random(7);
  for (std::size_t length = 1; length <= 40; ++length) {
    std::string plain(length, '\0');
    for (char& c : plain) c = static_cast<char>(random() & 0xff);
    const std::string stored = cipher_.EncipherText(plain);
    auto back = cipher_.DecipherText(stored);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), plain) << length;
    EXPECT_EQ(cipher_.EncipherText(back.value()), stored);
  }
}

TEST_F(SettingsCipherTest, SeparatorsInAStoredTextAreSkipped) {
  const std::string cases[] = {
      "WoVX 0jSB ww3n",   "WoVX\r\n0jSB\tww3n",   "(WoVX)-[0jSB]_{ww3n}",
      "$WoVX,0jSB;ww3n:", "\"WoVX'0jSB\\ww3n*\"",
  };
  for (const std::string& stored : cases) {
    auto plain = cipher_.DecipherText(stored);
    ASSERT_TRUE(plain.ok()) << stored;
    EXPECT_EQ(plain.value(), "abcdefghi") << stored;
  }
}

TEST_F(SettingsCipherTest, ACharacterOutsideTheAcceptedSetFails) {
  // The explicit length 4 keeps the zero byte; without it the string would end at "dE".
  const std::string cases[] = {"dE!M", "dETM.", "#dETM",       "dE%M",
                               "dE@M", "dETM?", "d\xc3\xa9TM", std::string("dE\0M", 4),
                               "dE~M", "dE|M",  "dE<M",        "dE&M"};
  for (const std::string& stored : cases) {
    EXPECT_FALSE(cipher_.DecipherText(stored).ok()) << stored;
  }
}

// A wrong key cannot be noticed from the result: deciphering succeeds with other bytes of the same
// length, here 15.
TEST_F(SettingsCipherTest, AnotherKeyGivesOtherBytesWithoutAnError) {
  SettingsCipher other;
  other.InitKey("123456");
  const std::string stored = other.EncipherText("secret password");
  EXPECT_NE(stored, cipher_.EncipherText("secret password"));
  auto plain = cipher_.DecipherText(stored);
  ASSERT_TRUE(plain.ok());
  EXPECT_NE(plain.value(), "secret password");
  EXPECT_EQ(plain->size(), 15u);
}

TEST(SettingsCipher, DecipheringBeforeTheKeyIsSetFails) {
  SettingsCipher cipher;
  EXPECT_FALSE(cipher.keyed());
  // "dETM" deciphers under a key, so only the missing key can make this fail.
  EXPECT_FALSE(cipher.DecipherText("dETM").ok());
}

}  // namespace
}  // namespace nv
