// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/jobs/job_fixture.h"

namespace nv::test {
namespace {

using ::testing::ElementsAre;

// The demo script makes a profile that the program's set-up and the backup job accept as they
// would a real one: two accounts, their archives in the backup folder the set-up chose.
TEST_F(JobFixture, DemoProfileBacksUpItsTwoAccounts) {
  const char* source = std::getenv("NV_SOURCE_DIR");
  const char* binary = std::getenv("NV_BINARY_DIR");
  ASSERT_TRUE(source && binary);
  const fs::path demo = home.home() / "demo";
  const std::string command = "NESTORVAULT_CLI='" + std::string(binary) +
                              "/cli/nestorvault-cli' '" + source + "/scripts/demo-profile.sh' '" +
                              demo.string() + "' --no-start >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The script points HOME and the registry at the demo folder: do the same here.
  setenv("HOME", demo.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (demo / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (demo / ".local/share").c_str(), 1);
  setenv("NESTORVAULT_REGISTRY", (demo / ".config/Nestorvault/user.reg").c_str(), 1);
  SettingsModel loaded;
  ASSERT_TRUE(LoadSettings(platform, dialogs, cipher, loaded));
  settings = loaded;
  SkypeProfile profile{(demo / ".Skype").string(), *platform.logon_name, false, {"anna"}};
  accounts = std::make_unique<SkypeAccounts>(platform, dialogs, pump, std::move(profile));
  accounts->FindAccounts();
  window.visible = false;

  ASSERT_TRUE(RunBackup());

  EXPECT_EQ(settings.backup_path, (demo / "Skype backups").string());
  EXPECT_THAT(FileNames(settings.backup_path), ElementsAre("Skype_demo.anna_2026 03 18 190005.bck",
                                                           "Skype_demo.bob_2026 03 18 190005.bck"));
  EXPECT_EQ(StoredLastBackup(), kJobMoment);
}

}  // namespace
}  // namespace nv::test
