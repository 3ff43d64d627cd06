// SPDX-License-Identifier: GPL-3.0-or-later
#include "backup/background_commits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file_system.h"
#include "platform/target_folder.h"
#include "tests/backup/archive_test_support.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

// 1999-12-31 23:59:58 in the packed form.
constexpr DosDateTime kDate = (19 << 25) | (12 << 21) | (31 << 16) | (23 << 11) | (59 << 5) | 29;

TargetFile Written(TargetFolder& folder, const std::string& relative, const std::string& text) {
  auto made = folder.MakeFolders(relative);
  EXPECT_TRUE(made && *made);
  auto file = folder.NewFile(relative);
  EXPECT_TRUE(file) << file.error();
  EXPECT_TRUE(file->file().Write(text.data(), text.size()));
  return std::move(*file);
}

// Many more files than are queued at once, one name twice: every file ends in place with its
// date, and of the name given twice the later file stays, as when they are done in turn.
TEST(BackgroundCommitsTest, FilesGoInPlaceInTheirOrderWithTheirDates) {
  TempDir tmp;
  auto folder = TargetFolder::Open(tmp.path().string(), false);
  ASSERT_TRUE(folder) << folder.error();
  {
    BackgroundCommits commits;
    for (int i = 0; i < 100; ++i) {
      const std::string name = "f" + std::to_string(i % 10) + "/n" + std::to_string(i);
      commits.Commit(Written(*folder, name, "file " + std::to_string(i)), kDate);
    }
    commits.Commit(Written(*folder, "twice", "first"), kDate);
    commits.Commit(Written(*folder, "twice", "second"), kDate);
    commits.Finish();
    EXPECT_TRUE(commits.TakeFailures().empty());
  }
  for (int i = 0; i < 100; ++i) {
    const fs::path path = tmp.path() / ("f" + std::to_string(i % 10)) / ("n" + std::to_string(i));
    EXPECT_EQ(ReadWholeFile(path), "file " + std::to_string(i)) << path;
    const auto date = FileDosDateTime(path.string());
    ASSERT_TRUE(date) << date.error();
    EXPECT_EQ(*date, kDate) << path;
  }
  EXPECT_EQ(ReadWholeFile(tmp.path() / "twice"), "second");
  // Nothing is left under a temporary name.
  for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
    EXPECT_FALSE(IsPartialFileName(entry.path().filename().string())) << entry.path();
}

// A file that cannot go in place (a folder took its name meanwhile) is reported by its name once,
// and the files after it still go in place.
TEST(BackgroundCommitsTest, AFailedCommitIsReportedOnceAndTheOthersGoOn) {
  TempDir tmp;
  auto folder = TargetFolder::Open(tmp.path().string(), false);
  ASSERT_TRUE(folder) << folder.error();
  BackgroundCommits commits;
  TargetFile blocked = Written(*folder, "blocked", "never in place");
  fs::create_directories(tmp.path() / "blocked" / "inside");
  commits.Commit(std::move(blocked), kDate);
  commits.Commit(Written(*folder, "after", "in place"), kDate);
  commits.Finish();
  const std::vector<std::string> failures = commits.TakeFailures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find((tmp.path() / "blocked").string()), std::string::npos) << failures[0];
  EXPECT_TRUE(commits.TakeFailures().empty());
  EXPECT_EQ(ReadWholeFile(tmp.path() / "after"), "in place");
  EXPECT_TRUE(fs::is_directory(tmp.path() / "blocked" / "inside"));
}

}  // namespace
}  // namespace nv::test
