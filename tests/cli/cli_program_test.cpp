// SPDX-License-Identifier: GPL-3.0-or-later
// The programs as a user or a script runs them: separate processes, their output and status.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/backup/archive_test_support.h"
#include "tests/cli/program_run.h"
#include "tests/support/small_disk.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

// Runs the command line `command` with a terminal as its standard output and error (through
// util-linux's script); what the terminal showed comes back in `out`.
Outcome RunOnTerminal(const std::string& command) {
  // With -e, script exits with the status of the command it ran, so callers can check the
  // program's own status. The typescript file goes to /dev/null, and COLUMNS fixes the width for
  // the progress line.
  return RunProgram("/usr/bin/script", {"-q", "-e", "-c", command, "/dev/null"},
                    {{"COLUMNS", "100"}, {"TERM", "dumb"}}, true);
}

// Makes one shell word of a path for RunOnTerminal, whose command goes through a shell. The text
// must hold no single quote, as that would end the word early.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The staged copy in a run as nobody, who may not enter the build folder.
const std::string kCli = StagedProgram("NV_STAGED_CLI", NV_CLI_PROGRAM);

// Asking for help is a success: status 0, the text on standard output and nothing on standard
// error, so it can be piped. Each entry of shown is searched for separately, so their order in the
// output is not checked.
TEST(CliProgram, HelpAndVersionGoToStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {{"--help"},
       {"usage: nestorvault-cli COMMAND", "setup", "cipher encipher|decipher TEXT",
        "archive list [--json] ARCHIVE", "archive verify [-q] ARCHIVE",
        "archive extract [-q] ARCHIVE DIR",
        "archive create [-q] [--force] [--seal-for KEYLINE] ARCHIVE FILE...",
        "key create [--passphrase-file FILE] KEYFILE", "key show KEYFILE", "accounts files NAME",
        "backup [--to disk|ftp|both] [--accounts NAME,...]",
        "restore [--for-current-user] [--yes] [-q] ARCHIVE...", "remote list",
        "remote restore [--for-current-user] [--yes] [-q] NAME...", "--version", "Exit status"}},
      {{"-h"}, {"usage: nestorvault-cli COMMAND"}},
      {{"help"}, {"usage: nestorvault-cli COMMAND"}},
      {{"--version"}, {"nestorvault-cli " NV_VERSION "\n"}},
      {{"-V"}, {"nestorvault-cli " NV_VERSION "\n"}},
      {{"help", "setup"}, {"usage: nestorvault-cli setup\n", "skypeforlinux"}},
      {{"help", "cipher"}, {"usage: nestorvault-cli cipher encipher TEXT\n", "decipher"}},
      {{"help", "archive"},
       {"usage: nestorvault-cli archive list [--json] [KEY OPTIONS] ARCHIVE\n", "--json",
        "-q, --quiet", "--  ", "--key FILE", "--passphrase-file FILE", "--seal-for KEYLINE"}},
      {{"archive", "--help"},
       {"usage: nestorvault-cli archive list [--json] [KEY OPTIONS] ARCHIVE\n"}},
      {{"help", "accounts"}, {"usage: nestorvault-cli accounts\n", "files NAME"}},
      {{"help", "key"}, {"usage: nestorvault-cli key create [--passphrase-file FILE] KEYFILE\n"}},
      {{"accounts", "-h"}, {"usage: nestorvault-cli accounts\n"}},
      {{"help", "help"}, {"usage: nestorvault-cli help [COMMAND]\n"}},
      {{"help", "backup"}, {"usage: nestorvault-cli backup [--to disk|ftp|both]", "--yes"}},
      {{"restore", "--help"}, {"usage: nestorvault-cli restore [--for-current-user]"}},
      {{"help", "remote"}, {"usage: nestorvault-cli remote list [-q]\n", "remote restore"}},
  };
  for (const Case& c : cases) {
    const Outcome run = RunProgram(kCli, c.args);
    // Every case needs at least one argument, because args[0] is read here without a check.
    const std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(run.status, 0) << what;
    EXPECT_EQ(run.err, "") << what;
    for (const std::string& text : c.shown) {
      EXPECT_NE(run.out.find(text), std::string::npos) << what << " lacks " << text << ":\n"
                                                       << run.out;
    }
  }
}

// Status 2 sets a wrong command line apart from a command that was understood but failed, which
// gives 1. Standard output must stay empty so that a script never reads an error as a result.
TEST(CliProgram, AWrongUseEndsWithStatusTwoAndOneLineOnStandardError) {
  // Besides missing and surplus words, the cases hold options that exist but belong to another
  // subcommand, such as --quiet for list and --json for verify. The empty case is the program run
  // with no arguments at all.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"bogus"},
      {"--bogus"},
      {"help", "bogus"},
      {"help", "setup", "cipher"},
      {"setup", "now"},
      {"cipher"},
      {"cipher", "encrypt", "x"},
      {"cipher", "encipher"},
      {"archive"},
      {"archive", "show", "a.bck"},
      {"archive", "list"},
      {"archive", "list", "a.bck", "b.bck"},
      {"archive", "list", "--quiet", "a.bck"},
      {"archive", "verify", "--json", "a.bck"},
      {"archive", "verify", "--fast", "a.bck"},
      {"archive", "extract", "a.bck"},
      {"archive", "create", "a.bck"},
      {"accounts", "list"},
      {"accounts", "files"},
      {"backup", "--to", "tape"},
      {"backup", "--accounts"},
      {"backup", "now"},
      {"restore"},
      {"restore", "--to", "disk", "a.bck"},
      {"remote"},
      {"remote", "show"},
      {"remote", "list", "a.bck"},
      {"remote", "restore", "--yes"},
  };
  for (const auto& args : cases) {
    std::string what;
    for (const std::string& arg : args) what += arg + " ";
    const Outcome run = RunProgram(kCli, args);
    EXPECT_EQ(run.status, 2) << what;
    EXPECT_EQ(run.out, "") << what;
    EXPECT_TRUE(run.err.starts_with("nestorvault-cli: ")) << what << run.err;
    // One newline in total, together with the required ending, means that the closing hint in
    // parentheses stands on the same line as the complaint.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << what << run.err;
    EXPECT_TRUE(run.err.ends_with("')\n")) << what << run.err;
  }
}

// Gives each test a new folder with two source files and an archive made from them by the real
// program. The tests then run other commands on that archive or damage its surroundings.
class ArchiveProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = (tmp_.path() / "src").string();
    tmp_.WriteFile("src/a.txt", "alpha");
    // 200000 bytes are about 195.3 KiB, enough for the progress line to count in KiB and more than
    // the 64k disk used further down can hold.
    tmp_.WriteFile("src/b.bin", Noise(200000));
    archive_ = (tmp_.path() / "a.bck").string();
    const Outcome made = RunProgram(
        kCli, {"archive", "create", "-q", archive_, source_ + "/a.txt", source_ + "/b.bin"});
    // A fatal failure in SetUp keeps the test body from running, so no test works on an archive
    // that was never made.
    ASSERT_EQ(made.status, 0) << made.err;
  }

  // Google Test builds a new fixture object for each test, so a test may take away the archive's
  // permissions or add files without disturbing the others.
  TempDir tmp_;
  std::string source_;
  std::string archive_;
};

// Partial files of writers that were killed piled up with every kill; the next run in that
// folder removes them. Here a real run is killed while it writes.
TEST_F(ArchiveProgram, AKilledCreateLeavesAPartialFileThatTheNextRunRemoves) {
  const fs::path folder = tmp_.path() / "out";
  fs::create_directories(folder);
  // 48 MiB keep the program writing long enough to be caught in the middle; a small file could be
  // finished before the first look at the folder.
  tmp_.WriteFile("src/big.bin", Noise(48 << 20));
  // Reads the folder anew on each call, as the program in the other process changes it between
  // calls.
  const auto partials = [&folder] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().starts_with(".nvpart-"))
        names.push_back(entry.path().filename().string());
    return names;
  };
  const std::string out = (folder / "big.bck").string();
  const std::string big = source_ + "/big.bin";
  bool killed = false;
  // The run may still finish before the signal arrives, so the race is tried up to five times, and
  // only a run that really died from the signal ends the loop.
  for (int attempt = 0; attempt < 5 && !killed; ++attempt) {
    const pid_t pid = fork();
    if (pid == 0) {
      execl(kCli.c_str(), kCli.c_str(), "archive", "create", "-q", out.c_str(), big.c_str(),
            static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit leaves the child at once, without running the exit
      // handlers or flushing the stream buffers it inherited from the test process.
      _exit(127);
    }
    // The loop below looks every half millisecond until a partial file appears. waitpid with
    // WNOHANG returns 0 while the child runs, so a child that ends early also stops the loop
    // instead of leaving it waiting forever.
    int status = 0;
    while (partials().empty() && waitpid(pid, &status, WNOHANG) == 0) usleep(500);
    // A successful kill alone proves nothing, since a child that has ended but was not yet waited
    // for also accepts a signal. Only WIFSIGNALED shows that the signal ended it.
    killed = kill(pid, SIGKILL) == 0 && waitpid(pid, &status, 0) == pid && WIFSIGNALED(status);
    // A run that won the race left a finished archive; it is removed so that the next attempt
    // meets the same empty folder.
    fs::remove(out);
  }
  ASSERT_TRUE(killed) << "every run ended before it could be killed";
  ASSERT_EQ(partials().size(), 1u);

  // The next run packs another, tiny file: what triggers the removal is writing into the same
  // folder, not repeating the killed job.
  const Outcome again = RunProgram(kCli, {"archive", "create", "-q", out, source_ + "/a.txt"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(partials().empty());
}

// Runs each verb three times: on a terminal, on a terminal with --quiet, and through pipes without
// --quiet. Only the first may show progress, so both the option and the missing terminal are
// tested on their own.
TEST_F(ArchiveProgram, ProgressLineOnlyOnATerminalAndNotWhenQuiet) {
  const std::string out = (tmp_.path() / "out").string();
  const std::string copy = (tmp_.path() / "copy.bck").string();
  const std::string verbs[][2] = {
      {"verify", Quoted(archive_)},
      {"extract", Quoted(archive_) + " " + Quoted(out)},
      {"create", Quoted(copy) + " " + Quoted(source_ + "/b.bin")},
  };
  for (const auto& [verb, operands] : verbs) {
    // The trailing blank lets the operands, or --quiet and then the operands, be appended
    // directly.
    const std::string command = Quoted(kCli) + " archive " + verb + " ";
    // The folder and the copy are cleared before every run, so extract and create never meet the
    // results of the run before.
    fs::remove_all(out);
    fs::remove(copy);
    const Outcome shown = RunOnTerminal(command + operands);
    EXPECT_EQ(shown.status, 0) << verb << shown.out;
    // The pieces together describe a finished bar: a redraw from column one, a last cell that is
    // filled, the full percentage and no time left. The rate's number is left out because it
    // varies with the machine.
    for (const char* part : {"\r[", "#]", "100%", "KiB / ", "/s", "0:00 left"}) {
      EXPECT_NE(shown.out.find(part), std::string::npos) << verb << " lacks " << part << ":\n"
                                                         << shown.out;
    }

    fs::remove_all(out);
    fs::remove(copy);
    const Outcome quiet = RunOnTerminal(command + "--quiet " + operands);
    EXPECT_EQ(quiet.status, 0) << verb << quiet.out;
    // The percent sign appears in every bar, so its absence from all the terminal showed means
    // that nothing was drawn.
    EXPECT_EQ(quiet.out.find('%'), std::string::npos) << verb << quiet.out;

    fs::remove_all(out);
    fs::remove(copy);
    // These arguments reach the program as a list and not through a shell, so the paths go in
    // without Quoted. The operand order is the same as in the table above.
    std::vector<std::string> args = {"archive", verb};
    if (verb == "create") {
      args.insert(args.end(), {copy, source_ + "/b.bin"});
    } else {
      args.push_back(archive_);
      if (verb == "extract") args.push_back(out);
    }
    const Outcome piped = RunProgram(kCli, args);
    EXPECT_EQ(piped.status, 0) << verb << piped.err;
    EXPECT_EQ(piped.err, "") << verb;
  }
}

// Packs files whose names need escaping, lists them as JSON and checks each entry by its text. The
// layout is part of the check: one entry per line between a line with [ and a line with ].
TEST_F(ArchiveProgram, ListAsJsonEscapesNames) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"plain.txt", "plain.txt"},
      {"quote\"back\\slash.txt", "quote\\\"back\\\\slash.txt"},
      {"tab\tline\nfeed.txt", "tab\\u0009line\\u000afeed.txt"},
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
      {"ansi\xE9.txt", "ansi\xEF\xBF\xBD.txt"},
  };
  std::vector<std::string> args = {"archive", "create", "-q", (tmp_.path() / "n.bck").string()};
  for (const auto& [name, _] : names) {
    // Each file contains its own name, so the expected size in the listing is simply the length of
    // the name.
    tmp_.WriteFile("names/" + name, name);
    // Cutting the three letters of "src" from source_ leaves the temporary folder with its
    // trailing slash.
    args.push_back(source_.substr(0, source_.size() - 3) + "names/" + name);
  }
  const Outcome made = RunProgram(kCli, args);
  ASSERT_EQ(made.status, 0) << made.err;

  // args[3] is the archive's path, the fourth word of the create command above.
  const Outcome listed = RunProgram(kCli, {"archive", "list", "--json", args[3]});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_TRUE(listed.out.starts_with("[\n{\"name\":\"")) << listed.out;
  EXPECT_TRUE(listed.out.ends_with("}\n]\n")) << listed.out;
  // Five entries and the two bracket lines make seven newlines. If the newline inside one of the
  // names were printed raw, the count would be eight.
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), names.size() + 2) << listed.out;
  const std::string folder = source_.substr(0, source_.size() - 3) + "names/";
  for (const auto& [name, json] : names) {
    // The size counts the bytes on disk, not those of the JSON text: "ansi\xE9.txt" is 9 bytes,
    // although its replaced byte takes three bytes in the listing.
    const std::string size = std::to_string(name.size());
    // Searching up to the start of the date field makes the whole name count, so a name with
    // something left over at its end is not found.
    const std::size_t at = listed.out.find("{\"name\":\"" + folder + json + "\",\"date\":\"");
    ASSERT_NE(at, std::string::npos) << json << " in\n" << listed.out;
    const std::size_t end = listed.out.find('\n', at);
    // Entries are separated by commas and the last has none, and the test does not rely on which
    // entry comes last, so both endings pass.
    EXPECT_TRUE(listed.out.substr(at, end - at).ends_with("\",\"size\":" + size + "}") ||
                listed.out.substr(at, end - at).ends_with("\",\"size\":" + size + "},"))
        << listed.out.substr(at, end - at);
  }

  const Outcome empty_list = RunProgram(kCli, {"archive", "list", "--json", "/nonexistent.bck"});
  EXPECT_EQ(empty_list.status, 1);
  EXPECT_EQ(empty_list.out, "") << "no half an array on a failure";
}

// What a failing command must say on standard error: its first line as it is, then, when there is
// one, a line that begins with the operation and the file and ends with the system's reason.
struct Expected {
  std::string first_line;
  // When this is empty, standard error must hold the first line and nothing more, and cause_ends
  // is not looked at.
  std::string cause_begins;
  std::string cause_ends;
};

// One failure of the real program: `arrange` sets it up in the empty folder `dir` and says what
// the program must say; `args` is the command.
struct FailureCase {
  const char* what;
  // The disk is handed out through the reference because it must stay mounted after arrange
  // returns, while the program runs.
  std::function<Expected(const fs::path& dir, std::unique_ptr<SmallDisk>& disk)> arrange;
  // Called after arrange, with the same folder.
  std::function<std::vector<std::string>(const fs::path& dir)> args;
};

// Runs one case from arrangement to check. The order matters: the fault must be in place before
// the program starts, and the expected text comes from the same step that creates the fault.
void ExpectFailure(const FailureCase& c) {
  SCOPED_TRACE(c.what);
  TempDir scratch;
  const fs::path dir = scratch.path() / "place";
  fs::create_directories(dir);
  // Declared after scratch and therefore destroyed before it, so the disk is let go while the
  // folder it was mounted on still exists.
  std::unique_ptr<SmallDisk> disk;
  const Expected expected = c.arrange(dir, disk);
  const Outcome run = RunProgram(kCli, c.args(dir));
  EXPECT_EQ(run.status, 1) << run.err;
  const std::size_t first_end = run.err.find('\n');
  // This has to be fatal: without a newline first_end is npos, first_end + 1 wraps to 0, and the
  // whole text would be taken for the second line.
  ASSERT_NE(first_end, std::string::npos) << run.err;
  EXPECT_EQ(run.err.substr(0, first_end), expected.first_line) << run.err;
  const std::string rest = run.err.substr(first_end + 1);
  if (expected.cause_begins.empty()) {
    EXPECT_EQ(rest, "") << run.err;
  } else {
    EXPECT_TRUE(rest.starts_with(expected.cause_begins)) << run.err;
    // The text between beginning and end is left open, which lets a case leave out a file name it
    // cannot know beforehand.
    EXPECT_TRUE(rest.ends_with(expected.cause_ends + "\n")) << run.err;
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << run.err;
  }
}

// The real program meeting real faults; archive_failure_test.cpp runs the whole table of faults
// in-process.
TEST_F(ArchiveProgram, FailuresGiveTheFileAndTheSystemsReasonOnTheirSecondLine) {
  const std::string archive = archive_;
  const FailureCase cases[] = {
      {"extract into a file",
       [&](const fs::path& dir, std::unique_ptr<SmallDisk>&) {
         // A file takes the place of the still empty folder. The stream is a temporary, so it is
         // closed at the end of its statement and the file is complete before the program runs.
         fs::remove(dir);
         std::ofstream(dir) << "a file where the folder should be";
         return Expected{
             "nestorvault-cli: Cannot open the folder " + dir.string() + "/: Not a directory", "",
             ""};
       },
       [&](const fs::path& dir) {
         return std::vector<std::string>{"archive", "extract", archive, dir.string()};
       }},
      {"list a vanished archive",
       [&](const fs::path& dir, std::unique_ptr<SmallDisk>&) {
         // Nothing creates gone.bck, so opening it fails with the system's "No such file or
         // directory".
         return Expected{"nestorvault-cli: Cannot open " + (dir / "gone.bck").string() +
                             ": No such file or directory",
                         "", ""};
       },
       [&](const fs::path& dir) {
         return std::vector<std::string>{"archive", "list", (dir / "gone.bck").string()};
       }},
  };
  for (const FailureCase& c : cases) ExpectFailure(c);
}

// Root reads every file: the case runs as the user nobody.
TEST_F(ArchiveProgram, AnArchiveThatARealUserMayNotReadGivesTheSystemsReason) {
  // As root the test starts itself again as nobody and passes when that run returns 0. In the
  // second run geteuid() is not 0, so it goes on to the real check below instead of starting
  // another.
  if (geteuid() == 0) {
    EXPECT_EQ(RunThisTestProgramAsNobody(
                  "ArchiveProgram.AnArchiveThatARealUserMayNotReadGivesTheSystemsReason",
                  {{"NV_STAGED_CLI", NV_CLI_PROGRAM}}),
              0);
    return;
  }
  const std::string archive = archive_;
  ExpectFailure(
      {"verify an unreadable archive",
       [&](const fs::path&, std::unique_ptr<SmallDisk>&) {
         // The archive was made by the user who runs this branch, and with no permission bits even
         // the owner may not open it.
         fs::permissions(archive, fs::perms::none);
         return Expected{"nestorvault-cli: Cannot open " + archive + ": Permission denied", "", ""};
       },
       [&](const fs::path&) {
         return std::vector<std::string>{"archive", "verify", archive};
       }});
}

TEST_F(ArchiveProgram, ARealFullDiskGivesTheSystemsReason) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can mount a tmpfs";
  const std::string archive = archive_;
  const std::string big = source_ + "/b.bin";
  const FailureCase cases[] = {
      {"create onto a full disk",
       [&](const fs::path& dir, std::unique_ptr<SmallDisk>& disk) {
         // The disk holds 65536 bytes, far less than the 200000 of b.bin, so space runs out while
         // the archive is being written.
         disk = std::make_unique<SmallDisk>(dir, "64k");
         // The lambda returns a value, so the ASSERT macros, which return nothing, cannot be used
         // here.
         EXPECT_TRUE(disk->mounted());
         // The second line names a file in the target folder, but only the folder and the reason
         // are fixed here; the name between them may be any.
         return Expected{"nestorvault-cli: Cannot write to archive.",
                         "Cannot write " + dir.string() + "/", ": No space left on device"};
       },
       [&](const fs::path& dir) {
         return std::vector<std::string>{"archive", "create", (dir / "x.bck").string(), big};
       }},
      {"extract onto a full disk",
       [&](const fs::path& dir, std::unique_ptr<SmallDisk>& disk) {
         disk = std::make_unique<SmallDisk>(dir, "64k");
         EXPECT_TRUE(disk->mounted());
         // The first line names the entry by the path it was packed from, the second the place on
         // the full disk where the write failed. The five bytes of a.txt fit, so b.bin is the one
         // that fails.
         return Expected{"nestorvault-cli: cannot write " + big,
                         "Cannot write " + dir.string() + "/", ": No space left on device"};
       },
       [&](const fs::path& dir) {
         return std::vector<std::string>{"archive", "extract", archive, dir.string()};
       }},
  };
  for (const FailureCase& c : cases) ExpectFailure(c);
}

#ifdef NV_GUI_PROGRAM
// Answered before Qt starts: with no display and the X11 platform forced, starting the window
// would fail.
TEST(GuiProgram, HelpAndVersionWorkWithoutADisplay) {
  // Empty display variables leave no X11 or Wayland server to connect to, so a window could not
  // open. A status of 0 therefore shows that the options were answered before that point.
  const std::vector<std::pair<std::string, std::string>> no_display = {
      {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", "xcb"}};
  const Outcome version = RunProgram(NV_GUI_PROGRAM, {"--version"}, no_display);
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, "nestorvault " NV_VERSION "\n");
  for (const char* option : {"--help", "-h"}) {
    const Outcome help = RunProgram(NV_GUI_PROGRAM, {option}, no_display);
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_TRUE(help.out.starts_with("usage: nestorvault [/min]\n")) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_EQ(help.err, "");
  }
}
#endif

}  // namespace
}  // namespace nv::test
