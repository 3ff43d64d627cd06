// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "jobs/program_core.h"
#include "settings/settings_store.h"
#include "tests/jobs/job_test_support.h"
#include "tests/support/fake_clock.h"

namespace nv::test {
namespace {

const DateTime kLastBackup = EncodeDateTime({2026, 3, 18, 19, 0, 5});

// Nothing is stored until a test calls StoreSettings, so a test that leaves it out starts the core
// without saved settings.
class ProgramCoreTest : public ::testing::Test {
 protected:
  ProgramCoreTest() {
    SetUpJobPlatform(platform);
    platform.administrator = true;
    platform.SetUsers({"anna", "zoe"});
    // Two accounts on disk, of which the stored selection names one, so the check marks can show
    // that the selection was applied.
    for (const char* account : {"bob", "carol"})
      home.WriteFile(std::string(".Skype/") + account + "/config.xml", "<config/>");
  }

  // The values the set-up writes, a last backup and a saved selection of "carol".
  void StoreSettings() {
    auto skype = platform.OpenUserKey(kSkypeKey, true);
    // ASSERT_* returns from the enclosing function on failure, which therefore has to be void; the
    // calling test still goes on.
    ASSERT_TRUE(skype.ok());
    ASSERT_TRUE((*skype)->WriteString("SkypePath", "/usr/bin/skype").ok());
    auto key = platform.OpenUserKey(kSettingsKey, true);
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE((*key)->WriteString("Path", (home.home() / "prog/").string()).ok());
    for (const char* name : {"Date and time format", "Automatic", "Day of week", "AutoBackup to",
                             "Confirm Skype shut down", "Accounts"})
      ASSERT_TRUE((*key)->WriteDword(name, 0).ok());
    ASSERT_TRUE((*key)->WriteString("Time", "00:00").ok());
    ASSERT_TRUE((*key)->WriteString("Backup path", "/stored/backups").ok());
    WriteLastBackup(platform, kLastBackup);
    // This local cipher hides the member of the same name, so storing the selection leaves the
    // member unkeyed here.
    SettingsCipher cipher;
    cipher.InitKey(SettingsCipherKey());
    WriteSelectedAccounts(platform, cipher, "carol;");
  }

  ProgramServices Services() { return {platform, dialogs, clock, cipher, {}}; }

  // Loads into a fresh model, so the values come from what was stored and not from the core's own
  // copy.
  SettingsModel Reload() {
    SettingsModel model;
    EXPECT_TRUE(LoadSettings(platform, dialogs, cipher, model));
    return model;
  }

  TempHome home;
  FakePlatform platform;
  ScriptedDialogs dialogs;
  FakeClock clock;
  SettingsCipher cipher;
  RecordingWindow window;
};

TEST_F(ProgramCoreTest, StartUpKeepsWhatNoControlShowsAndShutDownStoresTheWindowsValuesOnce) {
  StoreSettings();
  ProgramCore core(Services());
  const SettingsModel loaded = core.StartUp(window);
  EXPECT_FALSE(core.QuitRequested());
  EXPECT_EQ(loaded.backup_path, "/stored/backups");
  EXPECT_EQ(core.SkypePath(), "/usr/bin/skype");
  EXPECT_EQ(core.LastBackupMoment(), kLastBackup);
  std::vector<std::string> checked;
  // "bob" is on disk but not in "carol;", so exactly one name may be collected.
  for (const AccountEntry& entry : core.Accounts().Accounts().entries())
    if (entry.checked) checked.push_back(entry.name);
  EXPECT_EQ(checked, std::vector<std::string>{"carol"});

  // The window cannot change what it does not show.
  SettingsModel shown = loaded;
  // Of the three changed fields only backup_path may be stored: the stored Skype path stays
  // "/usr/bin/skype" and the selection stays "carol;".
  shown.backup_path = "/chosen/backups";
  shown.skype_path = "/somewhere/else";
  shown.selected_accounts_text = "bob;";
  core.ShutDown(shown);
  // A second shut-down with another path must have no effect: the reload below still finds
  // "/chosen/backups".
  shown.backup_path = "/second/shut-down";
  core.ShutDown(shown);

  const SettingsModel stored = Reload();
  EXPECT_EQ(stored.backup_path, "/chosen/backups");
  EXPECT_EQ(stored.skype_path, "/usr/bin/skype");
  EXPECT_EQ(stored.last_backup, kLastBackup);
  EXPECT_EQ(stored.selected_accounts_text, "carol;");
}

TEST_F(ProgramCoreTest, AFailedLoadAsksToQuitAndShutDownStoresNothing) {
  // StoreSettings is not called, so the load finds no settings, shows an error and asks to quit.
  ProgramCore core(Services());
  (void)core.StartUp(window);
  EXPECT_TRUE(core.QuitRequested());
  EXPECT_FALSE(dialogs.Texts(ScriptedDialogs::Kind::kError).empty());
  core.ShutDown(SettingsModel{});
  // The registry file must not even exist, which proves that neither the failed start nor the
  // shut-down with a default model wrote to it.
  EXPECT_FALSE(std::filesystem::exists(home.registry_file()));
}

}  // namespace
}  // namespace nv::test
