// SPDX-License-Identifier: GPL-3.0-or-later
// "Check archives": each archive read back after it is written, and what a damaged one costs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "jobs/job_messages.h"
#include "jobs/job_steps.h"
#include "tests/jobs/job_fixture.h"
#include "tests/support/faulty_file_system.h"

namespace nv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

using ArchiveCheckTest = JobFixture;

// The reader that checks is the strict one: every kept damaged archive fails it with what is
// wrong and where, under the component's own text; the whole ones pass.
TEST(ReadArchiveBack, FailsEveryKeptDamagedArchiveWithItsReason) {
  int pumped = 0;
  int seen = 0;
  for (const auto& item : fs::directory_iterator(NV_FIXTURES_DIR)) {
    if (item.path().extension() != ".bck") continue;
    ++seen;
    const std::string name = item.path().filename().string();
    const Result<void> read = ReadArchiveBack(item.path().string(), [&] { ++pumped; });
    const bool whole = name.starts_with("good_") || name == "parent_components.bck";
    EXPECT_EQ(read.ok(), whole) << name;
    if (!read.ok()) {
      EXPECT_THAT(read.error(), StartsWith("Cannot read archive.\r" + item.path().string() + ": "))
          << name;
    }
  }
  EXPECT_GT(seen, 0);
  EXPECT_GT(pumped, 0);
}

// The archive of john.doe cannot be read back (the disk fails under it): with the check on, the
// backup fails with the reason and the archive goes, as no backup; the other account's stays.
// With the check off, nothing reads the archives again.
TEST_F(ArchiveCheckTest, DamagedArchiveFailsTheBackupWithTheReasonAndIsDeleted) {
  MakeAccount("echo123");
  MakeAccount("john.doe");
  LoadAccounts();
  for (const bool check : {true, false}) {
    SCOPED_TRACE(check);
    fs::remove_all(settings.backup_path);
    fs::create_directories(settings.backup_path);
    script.Clear();
    settings.check_archives = check;
    FaultyFileSystem files;
    files.Fail(FaultyFileSystem::Op::kRead, "Skype_john.doe_*", SystemError::kInputOutput);

    EXPECT_EQ(RunBackup(), !check);

    if (!check) {
      EXPECT_EQ(FileNames(settings.backup_path).size(), 2u);
      EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation), ElementsAre(kBackupSucceeded));
      continue;
    }
    EXPECT_THAT(FileNames(settings.backup_path),
                ElementsAre("Skype_echo123_2026 03 18 190005.bck"));
    const std::vector<std::string> errors = script.Texts(ScriptedDialogs::Kind::kError);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_THAT(errors[0], StartsWith("Cannot read archive.\r" + ArchivePath("john.doe") + ": "));
    EXPECT_EQ(errors[1], std::string(kAccountsNotBackedUp) + "\rjohn.doe (" +
                             (SkypeFolder() / "john.doe").string() + ")");
    EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation), IsEmpty());
    EXPECT_THAT(last_backup_writes, IsEmpty());
  }
}

}  // namespace
}  // namespace nv::test
