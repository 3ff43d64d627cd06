// SPDX-License-Identifier: GPL-3.0-or-later
// Restores on Windows, with the real platform: archives made by the Windows program (profiles
// below "Documents and Settings") and archives made on Linux land in the profile layout of this
// machine, below the target folder the caller gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/platform.h"
#include "tests/backup/archive_test_support.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_home.h"

namespace nv::test {
namespace {

constexpr const char* kJohnDb =
    R"(c:\documents and settings\john\application data\skype\john.doe\main.db)";
constexpr const char* kJohnShared =
    R"(c:\documents and settings\john\application data\skype\shared.xml)";

class WindowsLayout : public ::testing::Test {
 protected:
  // The application-data folder less its drive, profiles folder and account: "\Application
  // Data" on old systems, "\AppData\Roaming" on newer ones.
  static std::string AppTail(const std::string& app_data) {
    std::size_t cut = 0;
    for (int i = 0; i < 3; ++i) cut = app_data.find('\\', cut + 1);
    return app_data.substr(cut);
  }
  // The profiles folder of this machine without its drive: "Users\", "Documents and Settings\".
  static std::string ProfilesFolder(const std::string& app_data) {
    const std::size_t first = app_data.find('\\');
    return app_data.substr(first + 1, app_data.find('\\', first + 1) - first);
  }

  bool Restore(const std::filesystem::path& archive, const std::string& user, bool for_current) {
    return backup_.Restore(archive.string(), target_, user, for_current);
  }
  std::string Restored(const std::string& relative) const {
    return ReadWholeFile(std::filesystem::path(target_ + relative));
  }

  TempHome home_;
  std::unique_ptr<Platform> platform_ = CreateSystemPlatform();
  ScriptedDialogs dialogs_;
  TBackupFile backup_{*platform_, dialogs_, nullptr};
  std::string target_ = home_.home().string() + "\\target\\";
  std::string app_data_ = platform_->ApplicationDataFolder();
};

TEST_F(WindowsLayout, ArchiveOfJohnRestoresForMaryOrForJohnAsTheProgramDid) {
  backup_.SetRestoreFullPath(true);
  const auto archive = ArchiveBytes()
                           .Header(18, 2)
                           .File(kJohnDb, "messages!")
                           .File(kJohnShared, "<shared/>")
                           .End()
                           .WriteTo(home_.home() / "john.bck");
  ASSERT_TRUE(Restore(archive, "mary", true));
  const std::string mary = "documents and settings\\mary" + AppTail(app_data_) + "\\skype\\";
  EXPECT_EQ(Restored(mary + "john.doe\\main.db"), "messages!");
  EXPECT_EQ(Restored(mary + "shared.xml"), "<shared/>");
  EXPECT_EQ(*FileDosDateTime(target_ + mary + "shared.xml"), kMarch2008);

  // For the account it was stored from only when that is the one who restores or a user of this
  // computer: john is nobody here, so mary writes nothing of his; john himself does.
  const std::string john = "documents and settings\\john" + AppTail(app_data_) + "\\skype\\";
  EXPECT_FALSE(Restore(archive, "mary", false));
  EXPECT_FALSE(std::filesystem::exists(target_ + john));
  ASSERT_TRUE(Restore(archive, "john", false));
  EXPECT_EQ(Restored(john + "john.doe\\main.db"), "messages!");
}

TEST_F(WindowsLayout, ArchiveMadeOnLinuxRestoresIntoTheSkypeFolderOfThisMachine) {
  backup_.SetRestoreFullPath(true);
  const auto archive = ArchiveBytes()
                           .Header(9, 1)
                           .File("/home/john/.Skype/john.doe/main.db", "messages!")
                           .End()
                           .WriteTo(home_.home() / "linux.bck");
  ASSERT_TRUE(Restore(archive, "mary", true));
  EXPECT_EQ(Restored(ProfilesFolder(app_data_) + "mary" + AppTail(app_data_) +
                     "\\Skype\\john.doe\\main.db"),
            "messages!");
}

TEST_F(WindowsLayout, NamesThatLeaveTheTargetOrHaveNoLayoutAreRefused) {
  backup_.SetRestoreFullPath(true);
  const std::string evil = R"(c:\documents and settings\john\application data\..\..\..\evil)";
  const std::string drive = R"(c:\documents and settings\john\application data\skype\d:\x)";
  const std::string elsewhere = R"(c:\windows\system32\evil.dll)";
  const auto archive = ArchiveBytes()
                           .Header(4, 4)
                           .File(evil, "1")
                           .File(drive, "2")
                           .File(elsewhere, "3")
                           .File(kJohnDb, "4")
                           .End()
                           .WriteTo(home_.home() / "hostile.bck");
  EXPECT_FALSE(Restore(archive, "mary", true));
  EXPECT_EQ(backup_.RefusedEntries(), (std::vector<std::string>{evil, drive, elsewhere}));
  EXPECT_FALSE(std::filesystem::exists(home_.home() / "evil"));
  EXPECT_EQ(
      Restored("documents and settings\\mary" + AppTail(app_data_) + "\\skype\\john.doe\\main.db"),
      "4");
}

}  // namespace
}  // namespace nv::test
