// SPDX-License-Identifier: GPL-3.0-or-later
// The faults of os_failure_test.cpp met for real: a full tmpfs, files that a real unprivileged
// user may not read, a folder that is really removed. The messages are the same.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/backup/archive_test_support.h"
#include "tests/jobs/os_failure_fixture.h"
#include "tests/support/other_user.h"
#include "tests/support/small_disk.h"

namespace nv::test {
namespace {

using Kind = ScriptedDialogs::Kind;

// What a case requires of the user running it. The test body skips a kRoot case without root,
// hands a kNoPrivilege case to another user when run as root, and runs a kNothing case as it is.
enum class Needs { kNothing, kRoot, kNoPrivilege };

struct Case {
  const char* name;
  Needs needs;
  // Sets the fault up and runs the job; returns what the first error box must say.
  std::function<ExpectedFailure(OsFailureTest&, std::unique_ptr<SmallDisk>&)> run;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"BackupOnFullDisk", Needs::kRoot,
     [](OsFailureTest& t, std::unique_ptr<SmallDisk>& disk) {
       t.MakeAccount("echo123");
       // The archive has to outgrow the 64k disk mounted below, so these 256 KiB must not shrink
       // to a quarter when packed.
       t.WriteSkypeFile("echo123/media.bin", Noise(256 * 1024));
       t.LoadAccounts();
       disk = std::make_unique<SmallDisk>(t.settings.backup_path, "64k");
       // ASSERT_* cannot be used in a lambda that returns a value, so a failed mount is recorded
       // and the case goes on.
       EXPECT_TRUE(disk->mounted());
       EXPECT_FALSE(t.RunBackup());
       // Looked at while the small disk is still mounted: a failed backup may leave no partial
       // file on it.
       EXPECT_THAT(OsFailureTest::FileNames(t.settings.backup_path), ::testing::IsEmpty());
       return ExpectedFailure{"Cannot write to archive.",
                              "Cannot write " + t.settings.backup_path + "/",
                              ": No space left on device"};
     }},
    {"BackupFolderRemovedBetweenAccounts", Needs::kNothing,
     [](OsFailureTest& t, std::unique_ptr<SmallDisk>&) {
       t.MakeAccount("echo123");
       t.MakeAccount("john.doe");
       t.LoadAccounts();
       // The folder goes when the progress reaches the second account, so the first backup has its
       // folder and the second meets the missing one.
       t.window.on_position = [&t](int position) {
         if (position == 2) fs::remove_all(t.settings.backup_path);
       };
       EXPECT_FALSE(t.RunBackup());
       return ExpectedFailure{"Cannot write to archive.",
                              "Cannot open the folder " + t.settings.backup_path + "/",
                              ": No such file or directory"};
     }},
    {"BackupOfUnreadableFile", Needs::kNoPrivilege,
     [](OsFailureTest& t, std::unique_ptr<SmallDisk>&) {
       t.MakeAccount("echo123");
       const fs::path database = t.SkypeFolder() / "echo123" / "main.db";
       // Mode 0 stops even the owner from opening the file, but not root, hence kNoPrivilege.
       fs::permissions(database, fs::perms::none);
       t.LoadAccounts();
       EXPECT_FALSE(t.RunBackup());
       // The empty cause makes ExpectFirstError insist that the box has no second line.
       return ExpectedFailure{"Cannot open " + database.string() + ": Permission denied", "", ""};
     }},
    {"RestoreOfUnreadableArchive", Needs::kNoPrivilege,
     [](OsFailureTest& t, std::unique_ptr<SmallDisk>&) {
       t.BackUpAccount();
       const std::string archive = t.ArchivePath("echo123");
       fs::permissions(archive, fs::perms::none);
       EXPECT_FALSE(t.Restore(archive));
       return ExpectedFailure{"Error raised, with message: Cannot read archive.",
                              "Cannot open " + archive, ": Permission denied"};
     }},
    {"RestoreOntoFullDisk", Needs::kRoot,
     [](OsFailureTest& t, std::unique_ptr<SmallDisk>& disk) {
       t.BackUpAccount();
       // Mounted only after the backup, which needs the account data that this disk now covers.
       // The restore then has 16k to write into.
       disk = std::make_unique<SmallDisk>(t.SkypeFolder(), "16k");
       EXPECT_TRUE(disk->mounted());
       EXPECT_FALSE(t.Restore(t.ArchivePath("echo123")));
       EXPECT_THAT(t.script.Texts(Kind::kError),
                   ::testing::Contains("Restore error! (" + t.ArchivePath("echo123") + ")"));
       // The cause is given only up to the folder, because the case does not fix which file fills
       // the disk.
       return ExpectedFailure{"Cannot read file.", "Cannot write " + t.SkypeFolder().string() + "/",
                              ": No space left on device"};
     }},
};

class RealOsFailure : public OsFailureTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RealOsFailure, MessageKeepsItsTextAndGivesFileAndReasonBelow) {
  const Case& c = GetParam();
  if (c.needs == Needs::kRoot && geteuid() != 0) GTEST_SKIP() << "only root can mount a tmpfs";
  if (c.needs == Needs::kNoPrivilege && geteuid() == 0) {
    // Root reads every file: the case runs again as the user nobody.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The suite and test names include the instantiation prefix and the case name, so the child
    // process runs just this case. There geteuid() is not 0, so it passes this branch and does the
    // job; here only its exit code counts, 0 meaning success.
    EXPECT_EQ(RunThisTestProgramAsNobody(std::string(info->test_suite_name()) + "." + info->name()),
              0);
    return;
  }
  // Owned here and not in the case, so the disk outlives the job and the message check, yet is
  // released before the fixture is destroyed. It stays null for cases that mount nothing.
  std::unique_ptr<SmallDisk> disk;
  ExpectFirstError(c.run(*this, disk));
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Jobs, RealOsFailure, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nv::test
