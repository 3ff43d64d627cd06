// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/target_folder.h"
#include "tests/support/temp_home.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

// Exercises the file calls against real files in temporary folders: times and attributes, walking
// links, writing below a target folder, temporary names, wildcards and listings. Several tests
// change a folder or a link between two calls, because what an earlier call learnt about a path
// must not decide where a later one goes. Links are judged by their owner when reading, and are
// not followed at all when writing or removing below a TargetFolder. This helper builds a moment
// in the machine's zone; the -1 lets mktime work out whether summer time applies.
std::time_t LocalMoment(int year, int month, int day, int hour, int minute, int second) {
  struct tm parts {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  return mktime(&parts);
}

TEST(FileSystem, PacksLocalTimeInTwoSecondSteps) {
  // The upper half is the date, (2008 - 1980) * 512 + 3 * 32 + 15 = 0x386F, and the lower half the
  // time, 14 * 2048 + 30 * 32 + 0 = 0x73C0. Seconds are stored halved, so 14:30:01 packs like
  // 14:30:00. Years before 1980 cannot be expressed and become 1 January 1980, 0x0021.
  EXPECT_EQ(DosDateTimeFromTime(LocalMoment(2008, 3, 15, 14, 30, 0)), 0x386F73C0);
  EXPECT_EQ(DosDateTimeFromTime(LocalMoment(2008, 3, 15, 14, 30, 1)), 0x386F73C0);
  EXPECT_EQ(DosDateTimeFromTime(LocalMoment(1975, 1, 1, 0, 0, 0)), 0x00210000);
  EXPECT_EQ(TimeFromDosDateTime(0x386F73C0), LocalMoment(2008, 3, 15, 14, 30, 0));
}

TEST(FileSystem, SetsAndReadsTheLastWriteTime) {
  test::TempDir tmp;
  const std::string path = tmp.WriteFile("a.txt", "a").string();
  ASSERT_TRUE(SetFileDosDateTime(path, 0x386F73C0));
  EXPECT_EQ(*FileDosDateTime(path), 0x386F73C0);
  auto file = File::OpenRead(path);
  ASSERT_TRUE(file);
  // The time can be asked of a path or of an open file, and both have to agree.
  EXPECT_EQ(*FileDosDateTime(*file), 0x386F73C0);
}

TEST(FileSystem, AttributesFollowNameAndOwnerPermission) {
  test::TempDir tmp;
  const std::string hidden = tmp.WriteFile(".hidden", "x").string();
  const std::string locked = tmp.WriteFile("locked", "x").string();
  ::chmod(locked.c_str(), 0444);
  EXPECT_TRUE(ReadFileAttributes(hidden)->hidden);
  EXPECT_FALSE(ReadFileAttributes(hidden)->read_only);
  EXPECT_FALSE(ReadFileAttributes(locked)->hidden);
  EXPECT_TRUE(ReadFileAttributes(locked)->read_only);
  EXPECT_FALSE(ReadFileAttributes(locked)->system);
  // A missing file is an error, not a set of cleared attributes.
  EXPECT_FALSE(ReadFileAttributes((tmp.path() / "none").string()));
}

TEST(FileSystem, ArchiveFlagIsSetUntilClearedAndAgainAfterAChange) {
  test::TempDir tmp;
  const std::string path = tmp.WriteFile("a.txt", "a").string();
  EXPECT_TRUE(ReadFileAttributes(path)->archive);
  ASSERT_TRUE(ClearArchiveFlag(path));
  // With no buffer the call just asks for the size of the attribute. Clearing the flag succeeds
  // even where the file system cannot store it, so the rest of the test makes sense only if the
  // attribute is really there.
  if (::getxattr(path.c_str(), "user.nestorvault.archive", nullptr, 0) < 0)
    GTEST_SKIP() << "no extended attributes here";
  EXPECT_FALSE(ReadFileAttributes(path)->archive);
  // New content has not been archived yet, so the flag has to come back although nobody set it.
  tmp.WriteFile("a.txt", "changed");
  EXPECT_TRUE(ReadFileAttributes(path)->archive);
}

// Links of the current user (and the administrator) lead on as the kernel would lead; loops and
// dangling links lead nowhere.
TEST(FileSystem, OwnLinksAreFollowedAsTheKernelFollowsThem) {
  test::TempDir tmp;
  tmp.WriteFile("data/x.txt", "x");
  const fs::path root = tmp.path();
  // A relative target starts at the folder holding the link, so this goes from data into sub, back
  // to data and to x.txt. It resolves only once sub exists, which the next line sees to.
  fs::create_symlink("sub/../x.txt", root / "data/relative");
  fs::create_directory(root / "data/sub");
  fs::create_directory_symlink(root / "data", root / "folder-link");
  fs::create_symlink("loop", root / "loop");
  fs::create_symlink("none", root / "dangling");
  struct Case {
    const char* path;
    PathKind kind;
  };
  const Case cases[] = {
      {"data/x.txt", PathKind::kFile},          {"data/relative", PathKind::kFile},
      {"folder-link/./x.txt", PathKind::kFile}, {"folder-link/sub/../relative", PathKind::kFile},
      {"folder-link", PathKind::kFolder},       {"loop", PathKind::kMissing},
      {"dangling", PathKind::kMissing},         {"data/x.txt/more", PathKind::kMissing},
  };
  for (const Case& c : cases) {
    const std::string path = (root / c.path).string();
    // Inspecting and opening have to come to the same answer: just the paths seen as files can be
    // opened, and a folder, a loop and a path leading on below a file cannot.
    EXPECT_EQ(InspectOwnLinks(path), c.kind) << c.path;
    auto file = File::OpenReadOwnLinks(path);
    ASSERT_EQ(static_cast<bool>(file), c.kind == PathKind::kFile) << c.path;
    if (!file) continue;
    char byte = 0;
    const auto got = file->Read(&byte, 1);
    ASSERT_TRUE(got && *got == 1u) << c.path;
    EXPECT_EQ(byte, 'x');
  }
}

// The next file of a folder read just before is looked at from the folder kept open: a pipe there
// is still refused without waiting for a writer, and another user's link is still not followed.
TEST(FileSystem, FilesBesideOneJustReadAreCheckedLikeTheFirst) {
  test::TempDir tmp;
  tmp.WriteFile("data/x.txt", "x");
  tmp.WriteFile("elsewhere/secret", "secret");
  const fs::path root = tmp.path();
  ASSERT_EQ(::mkfifo((root / "data/pipe").c_str(), 0600), 0);
  fs::create_symlink(root / "elsewhere/secret", root / "data/theirs");
  const bool foreign = ::geteuid() == 0;  // only root can give a link away
  if (foreign) {
    ASSERT_EQ(::lchown((root / "data/theirs").c_str(), 65534, 65534), 0);
  }
  for (const char* name : {"pipe", "theirs"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(File::OpenReadOwnLinks((root / "data/x.txt").string()));
    const std::string path = (root / "data" / name).string();
    if (std::string_view(name) == "pipe") {
      EXPECT_EQ(InspectOwnLinks(path), PathKind::kOther);
      EXPECT_FALSE(File::OpenReadOwnLinks(path));
    } else if (foreign) {
      EXPECT_EQ(InspectOwnLinks(path), PathKind::kForeignLink);
      EXPECT_FALSE(File::OpenReadOwnLinks(path));
    } else {
      EXPECT_EQ(InspectOwnLinks(path), PathKind::kFile);
    }
  }
}

// What a restore made for an archive that failed its check goes again, but only an empty folder,
// and never one that a link planted on the way or at its name leads to.
TEST(FileSystem, OnlyEmptyFoldersAreRemovedBelowATargetFolderNeverThroughALink) {
  test::TempDir tmp;
  const fs::path root = tmp.path() / "target";
  const fs::path elsewhere = tmp.path() / "elsewhere";
  fs::create_directories(root / "made/deeper");
  fs::create_directories(root / "full");
  tmp.WriteFile("target/full/kept.txt", "kept");
  fs::create_directories(elsewhere / "inside");
  fs::create_directory_symlink(elsewhere, root / "way");
  fs::create_directory_symlink(elsewhere / "inside", root / "at");
  auto folder = TargetFolder::Open(root.string(), false);
  ASSERT_TRUE(folder) << folder.error();

  // The inner folder goes first, since "made" is not empty until then.
  EXPECT_TRUE(folder->RemoveEmptyFolder("made/deeper"));
  EXPECT_TRUE(folder->RemoveEmptyFolder("made"));
  EXPECT_FALSE(fs::exists(root / "made"));
  // A folder that is already gone counts as success, so a clean-up can be repeated.
  EXPECT_TRUE(folder->RemoveEmptyFolder("gone"));
  const auto full = folder->RemoveEmptyFolder("full");
  EXPECT_FALSE(full);
  EXPECT_TRUE(fs::exists(root / "full/kept.txt"));
  // Both calls report success because nothing at these names is the target's own to remove. The
  // checks below show that neither the folder behind the links nor the links themselves were
  // touched.
  EXPECT_TRUE(folder->RemoveEmptyFolder("way/inside"));
  EXPECT_TRUE(folder->RemoveEmptyFolder("at"));
  EXPECT_TRUE(fs::is_directory(elsewhere / "inside"));
  EXPECT_TRUE(fs::is_symlink(root / "at"));
  EXPECT_TRUE(fs::is_symlink(root / "way"));
}

// Files written one after another into one folder go where its path leads at each file: into a
// folder made anew in the place of the one written to before, never through a link put there.
TEST(FileSystem, FilesFollowingEachOtherGoWhereTheFolderPathLeadsNow) {
  struct Case {
    const char* name;
    bool link;  // the folder's path now a link to elsewhere, instead of a new folder
  };
  for (const Case c : {Case{"new folder", false}, Case{"link", true}}) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    const fs::path root = tmp.path() / "target";
    const fs::path elsewhere = tmp.path() / "elsewhere";
    fs::create_directories(elsewhere);
    auto folder = TargetFolder::Open(root.string(), true);
    ASSERT_TRUE(folder) << folder.error();
    // The full sequence for one file: make the folders above it, open a new file, write, commit.
    // MakeFolders reports a link on the way as a false value and not as an error, so it needs a
    // check of its own.
    const auto write = [&](const std::string& relative) -> Result<void> {
      auto made = folder->MakeFolders(relative);
      if (!made) return MakeError(made.error());
      if (!*made) return MakeError("a link on the way");
      auto file = folder->NewFile(relative);
      if (!file) return MakeError(file.error());
      if (auto written = file->file().Write("data", 4); !written) return written;
      return file->Commit();
    };
    ASSERT_TRUE(write("a/b/first"));
    // The second file in the same folder gives the code a chance to reuse what it knows of "a/b"
    // from the first.
    ASSERT_TRUE(write("a/b/second"));
    // Renaming keeps the old folder alive under another name. A folder handle still held from the
    // earlier writes would therefore work, and would send the third file into "a/old".
    fs::rename(root / "a/b", root / "a/old");
    if (c.link) {
      fs::create_directory_symlink(elsewhere, root / "a/b");
    } else {
      fs::create_directory(root / "a/b");
    }
    const auto third = write("a/b/third");
    // A new folder at the path takes the file; a link there makes the write fail, with nothing
    // written behind it.
    EXPECT_EQ(static_cast<bool>(third), !c.link);
    EXPECT_EQ(fs::exists(root / "a/b/third"), !c.link);
    EXPECT_FALSE(fs::exists(root / "a/old/third"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(fs::exists(root / "a/old/second"));
  }
}

// A new file may take the walk that MakeFolders just checked, but only once: files made one after
// another without MakeFolders between them each look at the folder path again.
TEST(FileSystem, NewFilesWithoutMakeFoldersBetweenThemStillGoWhereThePathLeadsNow) {
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "link" : "new folder");
    test::TempDir tmp;
    const fs::path root = tmp.path() / "target";
    const fs::path elsewhere = tmp.path() / "elsewhere";
    fs::create_directories(elsewhere);
    auto folder = TargetFolder::Open(root.string(), true);
    ASSERT_TRUE(folder) << folder.error();
    const auto made = folder->MakeFolders("a/b/first");
    ASSERT_TRUE(made && *made);
    auto first = folder->NewFile("a/b/first");
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->Commit());
    fs::rename(root / "a/b", root / "a/old");
    if (link) {
      fs::create_directory_symlink(elsewhere, root / "a/b");
    } else {
      fs::create_directory(root / "a/b");
    }
    auto second = folder->NewFile("a/b/second");
    EXPECT_EQ(static_cast<bool>(second), !link);
    if (second) {
      ASSERT_TRUE(second->Commit());
    }
    EXPECT_EQ(fs::exists(root / "a/b/second"), !link);
    EXPECT_FALSE(fs::exists(root / "a/old/second"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
}

// A child made by fork writes partial files under its own id, not under its parent's.
TEST(FileSystem, PartialFilesOfAForkedChildNameTheChild) {
  ASSERT_EQ(PartialFileWriter(PartialFileName()), CurrentProcessId());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool own = PartialFileWriter(PartialFileName()) == static_cast<long>(::getpid()) &&
                     CurrentProcessId() == static_cast<long>(::getpid());
    ::_exit(own ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Reading a folder's files one after another must not keep trusting a folder whose path has since
// been pointed elsewhere.
TEST(FileSystem, AFolderReplacedAfterItsFilesWereReadIsWalkedAgain) {
  struct Case {
    const char* name;
    bool foreign_link;  // replaced by another user's link instead of a new folder
  };
  for (const Case c : {Case{"new folder", false}, Case{"link of another user", true}}) {
    if (c.foreign_link && ::geteuid() != 0) continue;  // only root can give a link away
    test::TempDir tmp;
    const fs::path root = tmp.path();
    tmp.WriteFile("data/x.txt", "old");
    tmp.WriteFile("elsewhere/x.txt", "theirs");
    const std::string path = (root / "data/x.txt").string();
    // This first read is what could leave the folder remembered as checked.
    ASSERT_TRUE(File::OpenReadOwnLinks(path)) << c.name;
    fs::rename(root / "data", root / "data-old");
    if (c.foreign_link) {
      fs::create_directory_symlink(root / "elsewhere", root / "data");
      // Changes the owner of the link itself and not of the folder it points to, which is what
      // makes it another user's link.
      ASSERT_EQ(::lchown((root / "data").c_str(), 65534, 65534), 0);
    } else {
      tmp.WriteFile("data/x.txt", "new");
    }
    // Inspection tells a foreign link apart from a missing path, and opening below must refuse it.
    EXPECT_EQ(InspectOwnLinks(path), c.foreign_link ? PathKind::kForeignLink : PathKind::kFile)
        << c.name;
    auto file = File::OpenReadOwnLinks(path);
    ASSERT_EQ(static_cast<bool>(file), !c.foreign_link) << c.name;
    if (!file) continue;
    // "old", "new" and "theirs" differ within their first three bytes, so these tell which folder
    // the file came from.
    char text[3] = {};
    const auto got = file->Read(text, sizeof text);
    ASSERT_TRUE(got && *got == 3u) << c.name;
    EXPECT_EQ(std::string(text, 3), "new") << c.name;
  }
}

TEST(FileSystem, TemporaryFilesAreUniqueAndNamedByPrefix) {
  const auto a = CreateUniqueTempFile("FID");
  const auto b = CreateUniqueTempFile("FID");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(fs::path(*a).filename().string().starts_with("FID"));
  // The file is created along with its name, which keeps the name taken. Removing it is left to
  // the caller.
  EXPECT_TRUE(fs::exists(*a));
  fs::remove(*a);
  fs::remove(*b);
}

TEST(FileSystem, WildcardsAreCaseSensitive) {
  EXPECT_TRUE(WildcardMatch("*.xml", "config.xml"));
  // A leading dot is matched by "*" like any other character, unlike in a shell.
  EXPECT_TRUE(WildcardMatch("*.xml", ".hidden.xml"));
  EXPECT_FALSE(WildcardMatch("*.xml", "config.XML"));
  EXPECT_TRUE(WildcardMatch("main.d?", "main.db"));
  // "?" stands for exactly one character, so the extra "x" is too much.
  EXPECT_FALSE(WildcardMatch("main.d?", "main.dbx"));
}

TEST(FileSystem, ListsFolderEntriesWithTheirKinds) {
  test::TempDir tmp;
  tmp.WriteFile("f", "x");
  tmp.WriteFile("d/inner", "x");
  fs::create_symlink(tmp.path() / "d", tmp.path() / "link");
  auto entries = ListFolder(tmp.path().string());
  ASSERT_TRUE(entries);
  // A folder is listed in no promised order; sorting by name makes the positions below certain.
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_TRUE((*entries)[0].is_folder);   // d
  EXPECT_TRUE((*entries)[1].is_file);     // f
  EXPECT_FALSE((*entries)[2].is_folder);  // link: followed for files only
  EXPECT_FALSE(ListFolder((tmp.path() / "none").string()));
}

}  // namespace
}  // namespace nv
