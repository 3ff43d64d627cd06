// SPDX-License-Identifier: GPL-3.0-or-later
#include "skype/skype_profile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "skype/net_user_enum.h"
#include "skype/system_info.h"
#include "tests/support/fake_platform.h"
#include "tests/support/temp_home.h"

namespace nv {
namespace {

namespace fs = std::filesystem;
using test::FakePlatform;

// Checks how the user, the folders and the account list are read from a platform whose answers the
// tests choose. The values are set on FakePlatform first, then DetectSkypeProfile,
// SpecialFolderPath or TNetUserEnum is called and its result compared. Much of this concerns
// fallbacks: no logon name, no user names, an unusable folder. The enumeration test keeps to the
// order FirstUser, NextUser until it returns false, then CloseEnum.
TEST(SkypeProfile, ReadsTheUserTheFolderAndTheAdministratorFlag) {
  test::TempDir dir;
  const std::string home = (dir.path() / "home/anna").string();
  struct Case {
    std::optional<std::string> logon;
    std::optional<std::vector<std::string>> users;
    bool administrator;
    std::string user_name;
    std::vector<std::string> user_list;
  };
  // Names from the enumeration are passed on in their order. When none come back, the list holds
  // just the current user, and that is "Unknown" if there is no logon name either.
  const Case cases[] = {
      {"anna", {{"bob", "anna", "carl"}}, true, "anna", {"bob", "anna", "carl"}},
      {"anna", std::nullopt, true, "anna", {"anna"}},
      {"anna", {{}}, false, "anna", {"anna"}},
      {std::nullopt, std::nullopt, false, "Unknown", {"Unknown"}},
  };
  for (const Case& c : cases) {
    FakePlatform platform{test::kSystemButAccounts};
    platform.application_data = home;
    platform.logon_name = c.logon;
    platform.administrator = c.administrator;
    if (c.users) platform.SetUsers(*c.users);
    const SkypeProfile profile = DetectSkypeProfile(platform);
    EXPECT_EQ(profile.SkypeDataFolder, home + kPathDelimiter + std::string(kSkypeFolderName));
    EXPECT_EQ(profile.CurrentUserName, c.user_name);
    EXPECT_EQ(profile.WindowsUserList, c.user_list);
    EXPECT_EQ(profile.IsAdministrator, c.administrator);
    // The platform records every request, so this also shows that one enumeration is enough per
    // profile. The server is the computer name behind two backslashes, doubled here by the string
    // literal.
    EXPECT_EQ(platform.enumerated_servers, std::vector<std::string>{"\\\\testbox"});
  }
  // The application-data folder is made when it is missing; the Skype folder is not.
  EXPECT_TRUE(fs::is_directory(home));
  EXPECT_FALSE(fs::exists(home + kPathDelimiter + std::string(kSkypeFolderName)));
}

TEST(SkypeProfile, SpecialFolderFallsBackToTheProgramFolder) {
  test::TempDir dir;
  FakePlatform platform{test::kSystemButAccounts};
  platform.executable_folder = (dir.path() / "program").string() + "/";
  // An empty path and a relative one are both refused, and the program folder is returned
  // unchanged, with its trailing slash.
  for (const std::string& app_data : {std::string(), std::string("relative/home")}) {
    platform.application_data = app_data;
    EXPECT_EQ(SpecialFolderPath(platform, kCsidlAppData), platform.executable_folder);
  }
  platform.application_data = (dir.path() / "home").string();
  // The application-data folder is usable now, but another folder number must not lead to it, nor
  // cause it to be created, as the last check shows.
  EXPECT_EQ(SpecialFolderPath(platform, 5), platform.executable_folder);
  EXPECT_TRUE(fs::is_directory(dir.path() / "program"));
  EXPECT_FALSE(fs::exists(dir.path() / "home"));
}

TEST(NetUserEnum, WalksEveryRecordInOrderAndStopsAfterTheLast) {
  FakePlatform platform{test::kSystemButAccounts};
  platform.users = std::vector<UserAccount>{{"c1", "anna", "Anna K"}, {"c2", "bob", "Bob B"}};
  TNetUserEnum users(platform);
  TUser user;
  ASSERT_TRUE(users.FirstUser("\\\\box", user));
  EXPECT_EQ(user.Comment, "c1");
  EXPECT_EQ(user.Name, "anna");
  EXPECT_EQ(user.FullName, "Anna K");
  ASSERT_TRUE(users.NextUser(user));
  EXPECT_EQ(user.Name, "bob");
  EXPECT_EQ(user.FullName, "Bob B");
  EXPECT_FALSE(users.NextUser(user));
  // A call that finds no further record leaves the caller's user as it was.
  EXPECT_EQ(user.Name, "bob");
  users.CloseEnum();
  EXPECT_FALSE(users.NextUser(user));

  // With no list the platform reports a failed enumeration. FirstUser has to ask again, not reuse
  // the records it had, and must not touch the caller's user.
  platform.users.reset();
  TUser untouched{"x", "y", "z"};
  EXPECT_FALSE(users.FirstUser("\\\\box", untouched));
  EXPECT_EQ(untouched.Name, "y");
}

}  // namespace
}  // namespace nv
