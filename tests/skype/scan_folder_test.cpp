// SPDX-License-Identifier: GPL-3.0-or-later
#include "skype/scan_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/paths.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_home.h"

namespace nv {
namespace {

namespace fs = std::filesystem;
using test::ScriptedDialogs;

// Scans small temporary trees with ScanFolder and checks what it appends to the caller's list, how
// often it calls the callback and which warnings it shows. The order in which a file system
// returns the entries of a folder is not fixed, so the tests compare positions relative to each
// other or sort the list first. The test on the drive root cannot let the scan finish and leaves
// it by throwing from the callback.
TEST(ScanFolder, ListsEveryEntryDepthFirstWithEachFolderBeforeItsContents) {
  test::TempDir dir;
  dir.WriteFile("a/b/deep.txt", "x");
  dir.WriteFile("a/.hidden", "x");
  dir.WriteFile("top.txt", "x");
  fs::create_directories(dir.path() / "empty");
  ScriptedDialogs dialogs;
  int pumped = 0;
  std::vector<std::string> list;
  ScanFolder(
      dialogs, [&] { ++pumped; }, dir.path().string(), list);

  const std::string root = dir.path().string();
  // Three folders and three files; the scanned root itself is not an entry.
  ASSERT_EQ(list.size(), 6u);
  const auto in_root = [&](std::string relative) {
    std::replace(relative.begin(), relative.end(), '/', kPathDelimiter);
    return root + kPathDelimiter + relative;
  };
  for (const std::string& path : {in_root("a"), in_root("a/b"), in_root("a/b/deep.txt"),
                                  in_root("a/.hidden"), in_root("top.txt"), in_root("empty")}) {
    EXPECT_EQ(std::count(list.begin(), list.end(), path), 1) << path;
  }
  // Depth first: whatever lies below an entry follows it directly, in one run.
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The added delimiter keeps a sibling such as "ab" from passing as something below "a".
    const std::string below = list[i] + kPathDelimiter;
    // j ends up just past the run of entries below this one. For "a", which holds three, that is i
    // + 4; for a file or an empty folder it stays at i + 1.
    std::size_t j = i + 1;
    while (j < list.size() && list[j].starts_with(below)) ++j;
    for (std::size_t k = j; k < list.size(); ++k)
      EXPECT_FALSE(list[k].starts_with(below)) << list[k];
    // ... and a folder stands before its contents.
    const std::string parent = fs::path(list[i]).parent_path().string();
    // Entries directly in the root are left out because their parent is not in the list. For the
    // others a missing parent fails too, as find then gives the list's size, which is above i.
    if (parent != root) {
      EXPECT_LT(std::find(list.begin(), list.end(), parent) - list.begin(), static_cast<long>(i));
    }
  }
  // One call per entry, folders included.
  EXPECT_EQ(pumped, 6);
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST(ScanFolder, WarnsOnceAndAddsNothingForAFolderThatCannotBeEntered) {
  test::TempDir dir;
  const fs::path file = dir.WriteFile("not-a-folder", "x");
  // A missing path and a path to a plain file are treated alike: one warning, and the list keeps
  // what it held.
  for (const fs::path& folder : {dir.path() / "missing", file}) {
    ScriptedDialogs dialogs;
    std::vector<std::string> list{"kept"};
    ScanFolder(dialogs, {}, folder.string(), list);
    EXPECT_EQ(list, std::vector<std::string>{"kept"});
    EXPECT_EQ(dialogs.Texts(ScriptedDialogs::Kind::kWarning),
              std::vector<std::string>{"Path dosen't exist!"});
  }
}

#ifndef _WIN32
// Symbolic links to folders are a POSIX user's tool.
TEST(ScanFolder, ListsALinkedFolderWithoutFollowingIt) {
  test::TempDir dir;
  dir.WriteFile("real/file.txt", "x");
  // The link leads to the folder above "real", so following it would come back to "real" and to
  // the link again.
  fs::create_directory_symlink(dir.path(), dir.path() / "real/loop");
  ScriptedDialogs dialogs;
  std::vector<std::string> list;
  // No callback is given although entries are found, so the scan has to manage without one.
  ScanFolder(dialogs, {}, (dir.path() / "real").string(), list);
  std::sort(list.begin(), list.end());
  const std::string root = (dir.path() / "real").string();
  EXPECT_EQ(list, (std::vector<std::string>{root + "/file.txt", root + "/loop"}));
}
#endif

TEST(ScanFolder, PutsNoSecondDelimiterAfterTheRoot) {
  // A type of its own, so the catch below takes this exception alone and any other still fails the
  // test.
  struct Stop {};
  ScriptedDialogs dialogs;
  std::vector<std::string> list;
  // The whole file system is far too much; stop at the first entry that is not a folder.
  try {
    ScanFolder(
        dialogs, [] { throw Stop{}; }, std::string(kDriveRoot), list);
  } catch (const Stop&) {
  }
  // At least one entry must have been added before the callback threw, or the checks below would
  // have nothing to index.
  ASSERT_FALSE(list.empty());
  EXPECT_TRUE(list[0].starts_with(kDriveRoot)) << list[0];
  // Looks at the first character after the root. With "/" as the root, "/bin" passes and "//bin"
  // fails at index 1.
  EXPECT_NE(list[0][kDriveRoot.size()], kPathDelimiter) << list[0];
}

}  // namespace
}  // namespace nv
