// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "settings/settings_cipher.h"
#include "settings/settings_store.h"
#include "tests/cli/program_run.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_home.h"

namespace nv::test {

namespace fs = std::filesystem;

// Every file below `folder` with its bytes, by relative path.
inline std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).string()] = ReadWholeFile(entry.path());
  return files;
}

// A throwaway home (HOME, the XDG folders and the settings file point into it, for this process
// and the programs it starts) with a Skype profile of two accounts, set up by the real
// `nestorvault-cli setup`. The job commands run in it as child processes, as cron would run them.
class JobProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No Skype program on PATH, so none is stored to be ended or started.
    fs::create_directories(home_.home() / "bin");
    for (const std::string name : {"anna", "bob"}) MakeAccount(name);
    home_.WriteFile(".Skype/shared.xml", "<config>shared</config>");
    const Outcome setup = Cli({"setup"});
    ASSERT_EQ(setup.status, 0) << setup.err;
    ASSERT_TRUE(fs::is_directory(BackupFolder()));
  }

  Outcome Cli(const std::vector<std::string>& args) const {
    return RunWithOwnProcessList(NV_CLI_PROGRAM, args, {{"PATH", (home_.home() / "bin").string()}});
  }

  // An account folder with its marker, a database of several chunks and a nested file.
  void MakeAccount(const std::string& name) const {
    std::string database;
    for (int i = 0; database.size() < 60000; ++i)
      database += name + " message " + std::to_string(i) + "\n";
    home_.WriteFile(".Skype/" + name + "/config.xml", "<config>" + name + "</config>");
    home_.WriteFile(".Skype/" + name + "/main.db", database);
    home_.WriteFile(".Skype/" + name + "/chatsync/0a/" + name + ".dat", "sync of " + name);
  }
  fs::path AccountFolder(const std::string& name) const { return home_.home() / ".Skype" / name; }
  fs::path BackupFolder() const { return home_.home() / "Skype backups"; }

  // The settings as the program loads them; `change` edits them and they are saved again.
  template <typename Change>
  void ChangeSettings(const Change& change) const {
    auto platform = CreateSystemPlatform();
    SettingsCipher cipher;
    cipher.InitKey(SettingsCipherKey());
    ScriptedDialogs dialogs;
    SettingsModel model;
    ASSERT_TRUE(LoadSettings(*platform, dialogs, cipher, model));
    change(model);
    SaveSettings(*platform, cipher, model);
  }
  SettingsModel LoadedSettings() const {
    auto platform = CreateSystemPlatform();
    SettingsCipher cipher;
    cipher.InitKey(SettingsCipherKey());
    ScriptedDialogs dialogs;
    SettingsModel model;
    EXPECT_TRUE(LoadSettings(*platform, dialogs, cipher, model));
    return model;
  }

  static bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  TempHome home_;
};

}  // namespace nv::test
