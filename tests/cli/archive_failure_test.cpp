// SPDX-License-Identifier: GPL-3.0-or-later
// The archive command meeting faults of the file system, through the file system with faults (so
// on every system and without root): its own line first, then, when the system gave a reason, a
// line with the operation, the file and that reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "platform/paths.h"
#include "tests/backup/archive_test_support.h"
#include "tests/support/faulty_file_system.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;
using Op = FaultyFileSystem::Op;

// What a failing command must say on standard error: its first line as it is, then, when there
// is one, a line that begins with the operation and the file and ends with the system's reason.
struct Expected {
  std::string first_line;
  // Left empty when the reason already stands on the first line; then no second line may follow.
  std::string cause_begins;
  std::string cause_ends;
};

// Breaks single file-system operations while the archive command runs and checks the form of its
// error text. A sound archive and two source files are made first, with no fault set. Each case
// then arms its fault, runs the command once and expects status 1, an exact first line and, where
// one is due, a second line with the cause. The faults reach the command without being passed to
// it, so the faulty file system has to stay alive during the run.
class ArchiveFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.WriteFile("src/a.txt", "alpha");
    tmp_.WriteFile("src/b.bin", Noise(200000));
    fs::create_directory(place_);
    // The cases that extract and verify need a sound archive, so it is made before any fault
    // exists.
    ASSERT_EQ(Run({"create", "-q", archive_, small_, big_}), 0) << err_.str();
  }
  int Run(const std::vector<std::string>& args) {
    err_.str("");
    std::ostringstream out;
    return cli::RunArchiveCommand(args, out, err_);
  }

  // Declared first because the paths below are built from it, and members are initialised in the
  // order of their declaration.
  TempDir tmp_;
  const std::string archive_ = (tmp_.path() / "a.bck").string();
  const std::string small_ = (tmp_.path() / "src" / "a.txt").string();
  const std::string big_ = (tmp_.path() / "src" / "b.bin").string();
  const std::string place_ = (tmp_.path() / "place").string();
  std::ostringstream err_;
};

TEST_F(ArchiveFailure, FailuresGiveTheFileAndTheSystemsReasonOnTheirSecondLine) {
  const std::string made = (fs::path(place_) / "x.bck").string();
  const std::string gone = (tmp_.path() / "gone.bck").string();
  // The expected text comes from the same function for every system, so the checks do not depend
  // on one system's wording.
  const auto reason = [](SystemError error) { return ": " + SystemErrorText(error); };
  struct Case {
    const char* what;
    std::function<void(FaultyFileSystem&)> fault;
    std::vector<std::string> args;
    Expected expected;
  };
  // A fault is given as an operation, a file name and an error, so other files keep working. A
  // failed sync is reported as a failed write, since the archive did not reach the disk. For the
  // extraction onto a full disk the first line has the entry's stored name, while the cause has
  // the path below place, of which only the beginning is compared.
  const Case cases[] = {
      {"create onto a full disk",
       [](FaultyFileSystem& files) { files.Fail(Op::kWrite, "x.bck", SystemError::kNoSpace); },
       {"create", made, big_},
       {"nestorvault-cli: Cannot write to archive.", "Cannot write " + made,
        reason(SystemError::kNoSpace)}},
      {"create whose archive cannot reach the disk",
       [](FaultyFileSystem& files) { files.Fail(Op::kSync, "x.bck", SystemError::kInputOutput); },
       {"create", made, small_},
       {"nestorvault-cli: Cannot write to archive.", "Cannot write " + made,
        reason(SystemError::kInputOutput)}},
      {"create from a file that cannot be read",
       [](FaultyFileSystem& files) {
         files.Fail(Op::kOpenReadOwnLinks, "b.bin", SystemError::kAccessDenied);
       },
       {"create", made, small_, big_},
       {"nestorvault-cli: Cannot open " + big_ + reason(SystemError::kAccessDenied), "", ""}},
      {"extract onto a full disk",
       [](FaultyFileSystem& files) { files.Fail(Op::kWrite, "b.bin", SystemError::kNoSpace); },
       {"extract", archive_, place_},
       {"nestorvault-cli: cannot write " + big_, "Cannot write " + place_,
        reason(SystemError::kNoSpace)}},
      {"extract into a folder without the right to write",
       [](FaultyFileSystem& files) {
         // The failure concerns the target folder as a whole, so the message names it, with a
         // delimiter at its end, and no entry.
         files.Fail(Op::kOpenTargetFolder, "place", SystemError::kAccessDenied);
       },
       {"extract", archive_, place_},
       {"nestorvault-cli: Cannot open the folder " + place_ + std::string(1, kPathDelimiter) +
            reason(SystemError::kAccessDenied),
        "", ""}},
      {"list a vanished archive",
       [](FaultyFileSystem&) {},
       {"list", gone},
       {"nestorvault-cli: Cannot open " + gone + reason(SystemError::kNotFound), "", ""}},
      {"verify an unreadable archive",
       [](FaultyFileSystem& files) {
         files.Fail(Op::kOpenRead, "a.bck", SystemError::kAccessDenied);
       },
       {"verify", archive_},
       {"nestorvault-cli: Cannot open " + archive_ + reason(SystemError::kAccessDenied), "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new one for each case, so a fault armed for one cannot fire in the next.
    FaultyFileSystem files;
    c.fault(files);
    EXPECT_EQ(Run(c.args), 1) << err_.str();
    const std::string err = err_.str();
    const std::size_t first_end = err.find('\n');
    ASSERT_NE(first_end, std::string::npos) << err;
    EXPECT_EQ(err.substr(0, first_end), c.expected.first_line) << err;
    // What follows the first line break has to be empty or exactly one line, its own break
    // included.
    const std::string rest = err.substr(first_end + 1);
    if (c.expected.cause_begins.empty()) {
      EXPECT_EQ(rest, "") << err;
    } else {
      EXPECT_TRUE(rest.starts_with(c.expected.cause_begins)) << err;
      // Only the beginning and the end are fixed; the rest of the path between them is left open.
      EXPECT_TRUE(rest.ends_with(c.expected.cause_ends + "\n")) << err;
      EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << err;
    }
    // Checked after every case, as all of them share the folder and a leftover would also change
    // what a later create finds.
    EXPECT_FALSE(fs::exists(made)) << "no archive is left half-written";
  }
}

}  // namespace
}  // namespace nv::test
