// SPDX-License-Identifier: GPL-3.0-or-later
// The disk jobs meeting real faults of the file system: each message keeps its own text on the
// first line and gives the file and the system's reason on the second.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/backup/archive_test_support.h"
#include "tests/jobs/job_fixture.h"
#include "tests/support/other_user.h"
#include "tests/support/small_disk.h"

namespace nv::test {
namespace {

using Kind = ScriptedDialogs::Kind;

// What an error box must say: its first line as it is, and a second line that begins with the
// operation and the file and ends with the system's reason.
struct Expected {
  std::string first_line;
  std::string cause_begins;
  std::string cause_ends;
};

class OsFailureTest : public JobFixture {
 public:
  void BackUpAccount() {
    MakeAccount("echo123");
    LoadAccounts();
    window.visible = false;
    ASSERT_TRUE(RunBackup());
    window.visible = true;
    script.Clear();
  }
  // Restores `archive` as a user who is no administrator, with nothing asked before.
  bool Restore(const std::string& archive) {
    settings.run_skype_after_backup = false;
    platform.administrator = false;
    script.QueueOpenFiles({archive});
    return RunRestore();
  }
};

enum class Needs { kNothing, kRoot, kNoPrivilege };

struct Case {
  const char* name;
  Needs needs;
  // Sets the fault up and runs the job; returns what the first error box must say.
  std::function<Expected(OsFailureTest&, std::unique_ptr<SmallDisk>&)> run;
};

const Case kCases[] = {
    {"BackupOnFullDisk", Needs::kRoot,
     [](OsFailureTest& t, std::unique_ptr<SmallDisk>& disk) {
       t.MakeAccount("echo123");
       t.WriteSkypeFile("echo123/media.bin", Noise(256 * 1024));
       t.LoadAccounts();
       disk = std::make_unique<SmallDisk>(t.settings.backup_path, "64k");
       EXPECT_TRUE(disk->mounted());
       EXPECT_FALSE(t.RunBackup());
       EXPECT_THAT(OsFailureTest::FileNames(t.settings.backup_path), ::testing::IsEmpty());
       return Expected{"Cannot write to archive.", "Cannot write " + t.settings.backup_path + "/",
                       ": No space left on device"};
     }},
    {"BackupFolderRemovedBetweenAccounts", Needs::kNothing,
     [](OsFailureTest& t, std::unique_ptr<SmallDisk>&) {
       t.MakeAccount("echo123");
       t.MakeAccount("john.doe");
       t.LoadAccounts();
       t.window.on_position = [&t](int position) {
         if (position == 2) fs::remove_all(t.settings.backup_path);
       };
       EXPECT_FALSE(t.RunBackup());
       return Expected{"Cannot write to archive.",
                       "Cannot open the folder " + t.settings.backup_path + "/",
                       ": No such file or directory"};
     }},
    {"BackupOfUnreadableFile", Needs::kNoPrivilege,
     [](OsFailureTest& t, std::unique_ptr<SmallDisk>&) {
       t.MakeAccount("echo123");
       const fs::path database = t.SkypeFolder() / "echo123" / "main.db";
       fs::permissions(database, fs::perms::none);
       t.LoadAccounts();
       EXPECT_FALSE(t.RunBackup());
       // The system's message is the whole text here: nothing else names this failure.
       return Expected{"Cannot open " + database.string() + ": Permission denied", "", ""};
     }},
    {"RestoreOfVanishedArchive", Needs::kNothing,
     [](OsFailureTest& t, std::unique_ptr<SmallDisk>&) {
       t.BackUpAccount();
       const std::string archive = t.ArchivePath("echo123");
       fs::remove(archive);
       EXPECT_FALSE(t.Restore(archive));
       return Expected{"Restore error! (" + archive + ")", "Cannot open " + archive,
                       ": No such file or directory"};
     }},
    {"RestoreOfUnreadableArchive", Needs::kNoPrivilege,
     [](OsFailureTest& t, std::unique_ptr<SmallDisk>&) {
       t.BackUpAccount();
       const std::string archive = t.ArchivePath("echo123");
       fs::permissions(archive, fs::perms::none);
       EXPECT_FALSE(t.Restore(archive));
       return Expected{"Error raised, with message: Cannot read archive.", "Cannot open " + archive,
                       ": Permission denied"};
     }},
    {"RestoreOntoFullDisk", Needs::kRoot,
     [](OsFailureTest& t, std::unique_ptr<SmallDisk>& disk) {
       t.BackUpAccount();
       disk = std::make_unique<SmallDisk>(t.SkypeFolder(), "16k");
       EXPECT_TRUE(disk->mounted());
       EXPECT_FALSE(t.Restore(t.ArchivePath("echo123")));
       EXPECT_THAT(t.script.Texts(Kind::kError),
                   ::testing::Contains("Restore error! (" + t.ArchivePath("echo123") + ")"));
       return Expected{"Cannot read file.", "Cannot write " + t.SkypeFolder().string() + "/",
                       ": No space left on device"};
     }},
};

class OsFailure : public OsFailureTest, public ::testing::WithParamInterface<Case> {};

TEST_P(OsFailure, MessageKeepsItsTextAndGivesFileAndReasonBelow) {
  const Case& c = GetParam();
  if (c.needs == Needs::kRoot && geteuid() != 0) GTEST_SKIP() << "only root can mount a tmpfs";
  if (c.needs == Needs::kNoPrivilege && geteuid() == 0) {
    // Root reads every file: the case runs again as the user nobody.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    EXPECT_EQ(RunThisTestProgramAsNobody(std::string(info->test_suite_name()) + "." + info->name()),
              0);
    return;
  }
  std::unique_ptr<SmallDisk> disk;
  const Expected expected = c.run(*this, disk);
  const std::vector<std::string> errors = script.Texts(Kind::kError);
  ASSERT_FALSE(errors.empty());
  const std::string& text = errors.front();
  const std::size_t line_break = text.find('\r');
  EXPECT_EQ(text.substr(0, line_break), expected.first_line) << text;
  if (expected.cause_begins.empty()) {
    EXPECT_EQ(line_break, std::string::npos) << text;
    return;
  }
  ASSERT_NE(line_break, std::string::npos) << text;
  const std::string cause = text.substr(line_break + 1);
  EXPECT_TRUE(cause.starts_with(expected.cause_begins)) << cause;
  EXPECT_TRUE(cause.ends_with(expected.cause_ends)) << cause;
}

INSTANTIATE_TEST_SUITE_P(Jobs, OsFailure, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nv::test
