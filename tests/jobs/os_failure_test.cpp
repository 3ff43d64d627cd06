// SPDX-License-Identifier: GPL-3.0-or-later
// The disk jobs meeting faults of the file system, through the file system with faults (so on
// every system and without root): each message keeps its own text on the first line and gives the
// file and the system's reason on the second. real_os_failure_test.cpp meets some of them for
// real.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/paths.h"
#include "tests/backup/archive_test_support.h"
#include "tests/jobs/os_failure_fixture.h"
#include "tests/support/faulty_file_system.h"

namespace nv::test {
namespace {

using Kind = ScriptedDialogs::Kind;
using Op = FaultyFileSystem::Op;

std::string Reason(SystemError error) { return ": " + SystemErrorText(error); }

struct Case {
  const char* name;
  // Sets the fault up and runs the job; returns what the first error box must say.
  std::function<ExpectedFailure(OsFailureTest&, FaultyFileSystem&)> run;
};

// A backup that fails on its archive leaves none, and says what failed.
ExpectedFailure BackupFailingOnItsArchive(OsFailureTest& t, FaultyFileSystem& files, Op op,
                                          SystemError error, const std::string& operation) {
  t.MakeAccount("echo123");
  t.WriteSkypeFile("echo123/media.bin", Noise(256 * 1024));
  t.LoadAccounts();
  files.Fail(op, "*.bck", error);
  EXPECT_FALSE(t.RunBackup());
  EXPECT_THAT(OsFailureTest::FileNames(t.settings.backup_path), ::testing::IsEmpty());
  return {"Cannot write to archive.", operation + " " + t.settings.backup_path + kPathDelimiter,
          Reason(error)};
}

// A restore that fails on a file it writes keeps the file that was there, byte for byte.
ExpectedFailure RestoreFailingOnAFile(OsFailureTest& t, FaultyFileSystem& files, Op op,
                                      SystemError error, const std::string& operation) {
  t.BackUpAccount();
  const fs::path database = t.SkypeFolder() / "echo123" / "main.db";
  t.WriteSkypeFile("echo123/main.db", "the database as it is now");
  files.Fail(op, "main.db", error);
  EXPECT_FALSE(t.Restore(t.ArchivePath("echo123")));
  EXPECT_EQ(OsFailureTest::Content(database), "the database as it is now");
  EXPECT_THAT(t.script.Texts(Kind::kError),
              ::testing::Contains("Restore error! (" + t.ArchivePath("echo123") + ")"));
  return {"Cannot read file.", operation + " " + database.string(), Reason(error)};
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"BackupOnFullDisk",
     [](OsFailureTest& t, FaultyFileSystem& files) {
       return BackupFailingOnItsArchive(t, files, Op::kWrite, SystemError::kNoSpace,
                                        "Cannot write");
     }},
    {"BackupWhoseArchiveCannotReachTheDisk",
     [](OsFailureTest& t, FaultyFileSystem& files) {
       return BackupFailingOnItsArchive(t, files, Op::kSync, SystemError::kInputOutput,
                                        "Cannot write");
     }},
    {"BackupIntoFolderWithoutTheRightToWrite",
     [](OsFailureTest& t, FaultyFileSystem& files) {
       return BackupFailingOnItsArchive(t, files, Op::kNewFile, SystemError::kAccessDenied,
                                        "Cannot create a file beside");
     }},
    {"BackupFolderGoneBetweenAccounts",
     [](OsFailureTest& t, FaultyFileSystem& files) {
       t.MakeAccount("echo123");
       t.MakeAccount("john.doe");
       t.LoadAccounts();
       t.window.on_position = [&files](int position) {
         if (position == 2) files.Vanish("Skype backups");
       };
       EXPECT_FALSE(t.RunBackup());
       return ExpectedFailure{"Cannot write to archive.",
                              "Cannot open the folder " + t.settings.backup_path + kPathDelimiter,
                              Reason(SystemError::kNotFound)};
     }},
    {"BackupOfUnreadableFile",
     [](OsFailureTest& t, FaultyFileSystem& files) {
       t.MakeAccount("echo123");
       const fs::path database = t.SkypeFolder() / "echo123" / "main.db";
       files.Fail(Op::kOpenReadOwnLinks, "main.db", SystemError::kAccessDenied);
       t.LoadAccounts();
       EXPECT_FALSE(t.RunBackup());
       // The system's message is the whole text here: nothing else names this failure.
       return ExpectedFailure{
           "Cannot open " + database.string() + Reason(SystemError::kAccessDenied), "", ""};
     }},
    {"RestoreOfVanishedArchive",
     [](OsFailureTest& t, FaultyFileSystem& files) {
       t.BackUpAccount();
       const std::string archive = t.ArchivePath("echo123");
       files.Vanish(fs::path(archive).filename().string());
       EXPECT_FALSE(t.Restore(archive));
       return ExpectedFailure{"Restore error! (" + archive + ")", "Cannot open " + archive,
                              Reason(SystemError::kNotFound)};
     }},
    {"RestoreOfUnreadableArchive",
     [](OsFailureTest& t, FaultyFileSystem& files) {
       t.BackUpAccount();
       const std::string archive = t.ArchivePath("echo123");
       files.Fail(Op::kOpenRead, "*.bck", SystemError::kAccessDenied);
       EXPECT_FALSE(t.Restore(archive));
       return ExpectedFailure{"Error raised, with message: Cannot read archive.",
                              "Cannot open " + archive, Reason(SystemError::kAccessDenied)};
     }},
    {"RestoreOntoFullDisk",
     [](OsFailureTest& t, FaultyFileSystem& files) {
       return RestoreFailingOnAFile(t, files, Op::kWrite, SystemError::kNoSpace, "Cannot write");
     }},
    {"RestoreWithoutTheRightToReplaceAFile",
     [](OsFailureTest& t, FaultyFileSystem& files) {
       return RestoreFailingOnAFile(t, files, Op::kCommit, SystemError::kAccessDenied,
                                    "Cannot replace");
     }},
};

class OsFailure : public OsFailureTest, public ::testing::WithParamInterface<Case> {};

TEST_P(OsFailure, MessageKeepsItsTextAndGivesFileAndReasonBelow) {
  FaultyFileSystem files;
  ExpectFirstError(GetParam().run(*this, files));
}

INSTANTIATE_TEST_SUITE_P(Jobs, OsFailure, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nv::test
