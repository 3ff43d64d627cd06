// SPDX-License-Identifier: GPL-3.0-or-later
// "Keep backups" in the backup folder: what the backup to disk deletes after it succeeded, and
// what it never touches.
#include "jobs/old_archives.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "jobs/job_messages.h"
#include "tests/jobs/job_fixture.h"
#include "tests/support/faulty_file_system.h"

namespace nv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Older backups, newest first. Days above 12, so no stamp of one format reads as a date in
// another; November's month name "Mon11" begins with January's "Mon1".
const DateTime kOlder[] = {EncodeDateTime({2026, 3, 17, 8, 30, 0}),
                           EncodeDateTime({2025, 11, 18, 19, 0, 5}),
                           EncodeDateTime({2024, 3, 18, 23, 59, 59})};
// Each old archive's volumes hold about one chunk: the oldest of anna has three.
constexpr std::int32_t kVolumeSize = 16484 + 8192;

class OldArchivesTest : public JobFixture {
 public:
  OldArchivesTest() {
    MakeAccount("anna");
    MakeAccount("anna.k");
    LoadAccounts();
    settings.keep_backups = 2;
  }
  fs::path Folder() const { return settings.backup_path; }
  // The old archives of both accounts, the oldest of anna in volumes; returns anna's volumes.
  std::vector<std::string> WriteOldArchives() {
    for (const std::string account : {"anna", "anna.k"}) {
      for (const DateTime moment : kOlder) {
        const bool in_volumes = account == "anna" && moment == kOlder[2];
        WriteOldArchive(Folder() / NameAt(account, moment), in_volumes ? kVolumeSize : 0);
      }
    }
    std::vector<std::string> volumes;
    for (const std::string& name : FileNames(Folder()))
      if (!name.ends_with(".bck")) volumes.push_back(name);
    return volumes;
  }
  std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }
};

// For each account the archive just written and the newest older one stay; the older ones go
// with their volumes. Names of the other account (which shares the prefix), in another date
// format, or of no backup at all, and a folder named like an archive, stay in every format.
TEST_F(OldArchivesTest, KeepsTheNewestOfEachAccountInEveryDateFormat) {
  for (int index = 0; index < static_cast<int>(kDateFormats.size()); ++index) {
    SCOPED_TRACE(kDateFormats[index].format);
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    stamp.SetDateFormatIndex(index);
    clock.Set(kJobMoment);
    const std::vector<std::string> volumes = WriteOldArchives();
    ASSERT_GE(volumes.size(), 2u);
    NameStamp other_format = stamp;
    other_format.SetDateFormatIndex((index + 3) % static_cast<int>(kDateFormats.size()));
    const std::vector<std::string> foreign = {
        "notes.txt",
        "Skype_anna_.bck",
        "Skype_anna_weekly.bck",
        ArchiveNameOnServer("anna", other_format.StampFor(kOlder[2]).stamp),
        "Skype_Anna" + NameAt("anna", kOlder[2]).substr(10),
        NameAt("anna", kOlder[2]) + ".old"};
    for (const std::string& name : foreign) home.WriteFile("Skype backups/" + name, "mine");
    const std::string folder_name = NameAt("anna", kOlder[2] - 1);
    fs::create_directories(Folder() / folder_name);

    ASSERT_TRUE(RunBackup());

    std::vector<std::string> expected = foreign;
    expected.insert(expected.end(),
                    {folder_name, NameAt("anna", kJobMoment), NameAt("anna", kOlder[0]),
                     NameAt("anna.k", kJobMoment), NameAt("anna.k", kOlder[0])});
    EXPECT_EQ(FileNames(Folder()), Sorted(expected));
    EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation), ElementsAre(kBackupSucceeded));
    script.Clear();
  }
}

// Keeping all (the default) and a failed backup leave every old archive.
TEST_F(OldArchivesTest, NothingIsDeletedWhenKeepingAllOrWhenTheBackupFailed) {
  struct Case {
    const char* what;
    int keep;
    bool fails;
  };
  const Case cases[] = {{"keep all", 0, false}, {"failed", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    WriteOldArchives();
    const std::vector<std::string> before = FileNames(Folder());
    settings.keep_backups = c.keep;
    clock.Set(kJobMoment);
    FaultyFileSystem files;
    // anna.k's archive cannot be written, anna's can.
    if (c.fails)
      files.Fail(FaultyFileSystem::Op::kNewFile, "Skype_anna.k_*", SystemError::kNoSpace);

    EXPECT_EQ(RunBackup(), !c.fails);

    std::vector<std::string> expected = before;
    expected.push_back(NameAt("anna", kJobMoment));
    if (!c.fails) expected.push_back(NameAt("anna.k", kJobMoment));
    EXPECT_EQ(FileNames(Folder()), Sorted(expected));
  }
}

// A deletion that fails is named in the box that ends the backup, which stays a success; the
// other old archives still go.
TEST_F(OldArchivesTest, OldArchiveThatCannotBeDeletedIsNamedInTheSuccessBox) {
  WriteOldArchives();
  settings.keep_backups = 1;
  FaultyFileSystem files;
  const std::string stuck = NameAt("anna.k", kOlder[1]);
  files.Fail(FaultyFileSystem::Op::kRemoveFile, stuck, SystemError::kAccessDenied);

  EXPECT_TRUE(RunBackup());

  EXPECT_EQ(FileNames(Folder()),
            Sorted({NameAt("anna", kJobMoment), NameAt("anna.k", kJobMoment), stuck}));
  const std::vector<std::string> warnings = script.Texts(ScriptedDialogs::Kind::kWarning);
  ASSERT_EQ(warnings.size(), 1u);
  const std::string head = std::string(kBackupSucceeded) + "\r" + kOldArchivesNotDeleted +
                           "\rCannot remove " + (Folder() / stuck).string() + ": ";
  EXPECT_TRUE(warnings[0].starts_with(head)) << warnings[0];
  EXPECT_EQ(warnings[0].find('\r', head.size()), std::string::npos) << warnings[0];
  EXPECT_THAT(script.Texts(ScriptedDialogs::Kind::kInformation), IsEmpty());
}

// A link planted in the backup folder under the name of an old archive goes itself; the file it
// leads to, someone else's, stays as it was.
TEST_F(OldArchivesTest, ALinkNamedLikeAnOldArchiveGoesButNotWhatItLeadsTo) {
  WriteOldArchives();
  settings.keep_backups = 1;
  const fs::path elsewhere = home.home() / "someone else's.txt";
  std::ofstream(elsewhere) << "not yours";
  const std::string planted = NameAt("anna", kOlder[2] - 1);
  fs::create_symlink(elsewhere, Folder() / planted);

  EXPECT_TRUE(RunBackup());

  EXPECT_FALSE(fs::is_symlink(Folder() / planted));
  std::ifstream in(elsewhere);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not yours");
}

// The choice of what goes, on names alone: the archive just written counts among those kept
// even when its stamp is older than theirs (a clock put back), and a name listed twice is one.
TEST(ArchivesBeyond, TheArchiveJustWrittenIsAlwaysKept) {
  NameStamp stamp([](int month) { return "Mon" + std::to_string(month); });
  const auto name = [&](int day) {
    return ArchiveNameOnServer("anna",
                               stamp.StampFor(EncodeDateTime({2026, 3, day, 12, 0, 0})).stamp);
  };
  const WrittenArchive written{"anna", name(10)};
  const std::vector<std::string> names = {name(20), name(10), name(15), name(25), name(15)};
  EXPECT_THAT(ArchivesBeyond(names, written, 1, stamp), ElementsAre(name(25), name(20), name(15)));
  EXPECT_THAT(ArchivesBeyond(names, written, 3, stamp), ElementsAre(name(15)));
  EXPECT_THAT(ArchivesBeyond(names, written, 4, stamp), IsEmpty());
  EXPECT_THAT(ArchivesBeyond(names, written, 0, stamp), IsEmpty());
  EXPECT_THAT(ArchivesBeyond(names, written, -1, stamp), IsEmpty());
}

}  // namespace
}  // namespace nv::test
