// SPDX-License-Identifier: GPL-3.0-or-later
// The file system with faults that the failure tests use: it fails what it is told to, as the
// system would, and nothing else.
#include "tests/support/faulty_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/target_folder.h"
#include "tests/support/temp_home.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;
using Op = FaultyFileSystem::Op;

// Sets faults on a FaultyFileSystem and then makes the ordinary file calls, which meet those
// faults without being handed the object: it acts for as long as it lives. The tests compare error
// texts in full, so a fault has to read like a real failure, path included. They also look at the
// disk afterwards, to see that a failed write or commit changed nothing. This helper reads up to
// 64 bytes and gives an error back in parentheses, so that one comparison covers content and
// failure alike.
std::string Content(const fs::path& path) {
  auto file = File::OpenRead(path.string());
  if (!file) return "(" + file.error() + ")";
  std::string content(64, '\0');
  const auto got = file->Read(content.data(), content.size());
  return got ? content.substr(0, *got) : "(" + got.error() + ")";
}

TEST(FaultyFileSystem, FailsFromTheChosenCallOnOnlyOnTheChosenNamesAndOnlyWhileItLives) {
  TempDir tmp;
  const std::string archive = (tmp.path() / "a.bck").string();
  const std::string text = (tmp.path() / "a.txt").string();
  {
    FaultyFileSystem files;
    // The last argument is the number of matching calls that still succeed: "ab" and "cd" go
    // through, and the third write is the first to fail.
    files.Fail(Op::kWrite, "*.bck", SystemError::kNoSpace, 2);
    auto full = File::Create(archive);
    auto other = File::Create(text);
    ASSERT_TRUE(full && other);
    EXPECT_TRUE(full->Write("ab", 2));
    EXPECT_TRUE(full->Write("cd", 2));
    // A fault stays in force once it has begun, so a second attempt fails with the same text.
    for (int again = 0; again < 2; ++again) {
      const auto written = full->Write("ef", 2);
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(),
                "Cannot write " + archive + ": " + SystemErrorText(SystemError::kNoSpace));
    }
    EXPECT_TRUE(other->Write("text", 4));
    ASSERT_TRUE(full->Close() && other->Close());
    // The refused "ef" left no bytes behind, and what was written before it is still in the file.
    EXPECT_EQ(Content(archive), "abcd");
    EXPECT_EQ(Content(text), "text");

    // Faults add up on one object, and this one has no count, so it strikes at the first matching
    // open.
    files.Fail(Op::kOpenRead, "a.txt", SystemError::kAccessDenied);
    EXPECT_EQ(Content(text),
              "(Cannot open " + text + ": " + SystemErrorText(SystemError::kAccessDenied) + ")");
  }
  // The fake went out of scope with the block above, so the same open now reaches the real file.
  EXPECT_EQ(Content(text), "text");
}

// A file below a target folder is named after its target, and a failed commit leaves the target
// as it was.
TEST(FaultyFileSystem, FilesBelowATargetFolderFailByTheNameOfTheirTarget) {
  TempDir tmp;
  const fs::path out = tmp.path() / "out";
  tmp.WriteFile("out/kept.txt", "old");
  {
    FaultyFileSystem files;
    // The pattern is the name the file is to have in the end, which is also the name the error
    // must show, whatever the partial file is called on disk.
    files.Fail(Op::kWrite, "full.txt", SystemError::kNoSpace);
    files.Fail(Op::kCommit, "kept.txt", SystemError::kAccessDenied);
    auto folder = TargetFolder::Open(out.string(), false);
    ASSERT_TRUE(folder) << folder.error();
    auto full = folder->NewFile("full.txt");
    ASSERT_TRUE(full) << full.error();
    const auto written = full->file().Write("x", 1);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Cannot write " + (out / "full.txt").string() + ": " +
                                   SystemErrorText(SystemError::kNoSpace));
    auto kept = folder->NewFile("kept.txt");
    ASSERT_TRUE(kept) << kept.error();
    ASSERT_TRUE(kept->file().Write("new", 3));
    // Writing succeeds here and the fault strikes at the commit, the step that would put the new
    // content in the place of the old.
    const auto committed = kept->Commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error(), "Cannot replace " + (out / "kept.txt").string() + ": " +
                                     SystemErrorText(SystemError::kAccessDenied));
  }
  EXPECT_EQ(Content(out / "kept.txt"), "old");
  // Listed after the block, when both uncommitted files have been destroyed and have taken their
  // partial files with them.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"kept.txt"}) << "no partial file stays";
}

// The same failure, made by the system and by the fake, reads the same.
TEST(FaultyFileSystem, ItsFailuresReadAsTheSystemsOwn) {
  struct Case {
    const char* what;
    Op op;
    std::function<std::string(const std::string& path)> call;  // its error, or "" on success
  };
  // Generic, because the calls below return results of different types; the text is all that the
  // cases compare.
  const auto error = [](const auto& result) { return result ? std::string() : result.error(); };
  const Case cases[] = {
      {"open", Op::kOpenRead, [&](const std::string& p) { return error(File::OpenRead(p)); }},
      {"open following own links", Op::kOpenReadOwnLinks,
       [&](const std::string& p) { return error(File::OpenReadOwnLinks(p)); }},
      {"remove", Op::kRemoveFile, [&](const std::string& p) { return error(RemoveFile(p)); }},
      {"rename", Op::kRenameFile,
       [&](const std::string& p) { return error(RenameFile(p, p + ".new")); }},
      {"read the time", Op::kFileDate,
       [&](const std::string& p) { return error(FileDosDateTime(p)); }},
      {"read the attributes", Op::kReadAttributes,
       [&](const std::string& p) { return error(ReadFileAttributes(p)); }},
      {"open a target folder", Op::kOpenTargetFolder,
       [&](const std::string& p) { return error(TargetFolder::Open(p, false)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const fs::path path = tmp.path() / "thing";
    // Taken before the fake exists and before "thing" is created, so this is the system's own text
    // for a missing path. The folder is new for each case, since the remove and rename cases use
    // up what they are given.
    const std::string real = c.call(path.string());
    ASSERT_NE(real, "");
    if (c.op == Op::kOpenTargetFolder) {
      // A target folder can be opened only if it is a folder; the other calls get a file.
      fs::create_directory(path);
    } else {
      tmp.WriteFile("thing", "here");
    }
    FaultyFileSystem files;
    EXPECT_EQ(c.call(path.string()), "") << "the fake passes what it is not told to fail";
    // The real failure above came from a missing path, so the fake has to be given the same error
    // for the texts to match.
    files.Fail(c.op, "thing", SystemError::kNotFound);
    EXPECT_EQ(c.call(path.string()), real);
  }
}

TEST(FaultyFileSystem, AVanishedFolderIsNotThereForAnythingBelowIt) {
  TempDir tmp;
  tmp.WriteFile("gone/sub/a.txt", "a");
  tmp.WriteFile("stays/a.txt", "a");
  FaultyFileSystem files;
  // One name hides the folder and the whole tree below it from each kind of call: yes-or-no
  // questions, link inspection, listing and opening. The files stay on disk, and the sibling
  // folder and the parent still answer.
  files.Vanish("gone");
  const std::string gone = (tmp.path() / "gone").string();
  EXPECT_FALSE(PathExists(gone));
  EXPECT_FALSE(IsFile((tmp.path() / "gone" / "sub" / "a.txt").string()));
  EXPECT_EQ(InspectOwnLinks(gone), PathKind::kMissing);
  EXPECT_FALSE(ListFolder(gone));
  EXPECT_FALSE(File::OpenRead((tmp.path() / "gone" / "sub" / "a.txt").string()));
  EXPECT_FALSE(TargetFolder::Open(gone, false));
  EXPECT_TRUE(IsFile((tmp.path() / "stays" / "a.txt").string()));
  EXPECT_TRUE(ListFolder(tmp.path().string()));
}

}  // namespace
}  // namespace nv::test
