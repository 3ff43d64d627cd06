// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's answers to the job seams: options, questions, the chooser, the progress.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/archive_choice.h"
#include "cli/job_dialogs.h"
#include "cli/job_options.h"
#include "cli/job_window.h"
#include "tests/support/scripted_dialogs.h"

namespace nv::cli {
namespace {

// Tests the command line's side of the backup and restore jobs inside the test process, with
// string streams in place of the terminal. The options are parsed first, the dialogs then answer
// the questions a job asks, the choosers turn names into archives, and the window shows the
// progress. Since all of them write to streams given from outside, the tests can compare the exact
// text, including which line breaks are printed and by whom.
TEST(JobOptions, ReadsEachCommandsOptionsWhereverTheyStand) {
  struct Case {
    JobCommand command;
    std::vector<std::string> args;
    // No value when --to was not given; otherwise 0 for disk, 1 for ftp and 2 for both.
    std::optional<int> destination;
    std::vector<std::string> accounts;
    bool for_current_user, yes, quiet;
    std::vector<std::string> operands;
  };
  // Repeated --accounts add up and empty names are dropped: "anna,anna.k," followed by "bob" gives
  // three names. After "--" a word such as "-b.bck" is an operand, and a single "-" is one even
  // without it.
  const Case cases[] = {
      {JobCommand::kBackup, {}, std::nullopt, {}, false, false, false, {}},
      {JobCommand::kBackup, {"--to", "disk"}, 0, {}, false, false, false, {}},
      {JobCommand::kBackup, {"--to=ftp", "-y"}, 1, {}, false, true, false, {}},
      {JobCommand::kBackup,
       {"--yes", "--to", "both", "--accounts", "anna,anna.k,", "-q", "--accounts=bob"},
       2,
       {"anna", "anna.k", "bob"},
       false,
       true,
       true,
       {}},
      {JobCommand::kRestore,
       {"a.bck", "--for-current-user", "--", "-b.bck"},
       std::nullopt,
       {},
       true,
       false,
       false,
       {"a.bck", "-b.bck"}},
      {JobCommand::kRemoteList, {"--quiet"}, std::nullopt, {}, false, false, true, {}},
      {JobCommand::kRemoteRestore,
       {"-y", "x.bck", "-"},
       std::nullopt,
       {},
       false,
       true,
       false,
       {"x.bck", "-"}},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    const std::optional<JobOptions> options = ParseJobOptions(c.command, c.args, err);
    // Fatal, because the lines below dereference the result.
    ASSERT_TRUE(options) << err.str();
    EXPECT_EQ(options->destination, c.destination);
    EXPECT_EQ(options->accounts, c.accounts);
    EXPECT_EQ(options->for_current_user, c.for_current_user);
    EXPECT_EQ(options->yes, c.yes);
    EXPECT_EQ(options->quiet, c.quiet);
    EXPECT_EQ(options->operands, c.operands);
    EXPECT_EQ(err.str(), "");
  }
}

TEST(JobOptions, AWrongUseIsToldOnOneLineWithTheCommandsHelp) {
  struct Case {
    JobCommand command;
    std::vector<std::string> args;
    std::string said;
  };
  // An option is known only to the commands that use it, so --to is unknown to restore and --yes
  // to the remote list. A list of accounts holding nothing but a comma counts as no name at all.
  const Case cases[] = {
      {JobCommand::kBackup,
       {"--to"},
       "--to needs disk, ftp or both (see 'nestorvault-cli help "
       "backup')\n"},
      {JobCommand::kBackup, {"--to", "tape"}, "unknown destination 'tape'"},
      {JobCommand::kBackup, {"--accounts", ","}, "--accounts needs NAME"},
      {JobCommand::kBackup, {"--accounts"}, "--accounts needs NAME"},
      {JobCommand::kBackup, {"--for-current-user"}, "unknown option '--for-current-user'"},
      {JobCommand::kBackup, {"now"}, "unexpected argument 'now'"},
      {JobCommand::kBackup, {"--yes=no"}, "the option --yes takes no value"},
      {JobCommand::kRestore, {}, "restore needs at least one ARCHIVE"},
      {JobCommand::kRestore, {"--to", "disk", "a.bck"}, "unknown option '--to'"},
      {JobCommand::kRemoteList,
       {"--yes"},
       "unknown option '--yes' (see 'nestorvault-cli help "
       "remote')\n"},
      {JobCommand::kRemoteRestore, {"-q"}, "remote restore needs at least one NAME"},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    EXPECT_FALSE(ParseJobOptions(c.command, c.args, err)) << c.said;
    EXPECT_TRUE(err.str().starts_with("nestorvault-cli: ")) << err.str();
    EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
    // The first newline is also the last character, so the message is exactly one line.
    EXPECT_EQ(err.str().find('\n'), err.str().size() - 1) << err.str();
  }
}

// A question is always written out with its answer, so a log of an unattended run shows what was
// decided and why. The carriage return inside the question becomes a line break.
TEST(JobDialogs, EveryQuestionIsPrintedWithItsAnswerAndWhy) {
  struct Case {
    Answering answering;
    std::string typed;
    bool answer;
    std::string shown;
  };
  const std::string question = "Finish?\rContinue?";
  // With kNo the typed "y" has no effect, as nobody is asked. With kAsk, case and surrounding
  // blanks are ignored, and anything but y or yes means No. At the end of the input no Enter was
  // typed, so the dialog ends the line itself.
  const Case cases[] = {
      {Answering::kYes, "", true, "p: Finish?\nContinue? Yes (--yes)\n"},
      {Answering::kNo, "y\n", false,
       "p: Finish?\nContinue? No (nobody to ask on a terminal; --yes answers Yes)\n"},
      {Answering::kAsk, " YES \n", true, "p: Finish?\nContinue? [y/N] "},
      {Answering::kAsk, "y", true, "p: Finish?\nContinue? [y/N] "},
      {Answering::kAsk, "no\n", false, "p: Finish?\nContinue? [y/N] "},
      {Answering::kAsk, "\n", false, "p: Finish?\nContinue? [y/N] "},
      {Answering::kAsk, "yess\n", false, "p: Finish?\nContinue? [y/N] "},
      {Answering::kAsk, "", false, "p: Finish?\nContinue? [y/N] \n"},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    std::istringstream in(c.typed);
    JobDialogs dialogs(err, in, c.answering, [&err] { err << "p: "; });
    // The hook writes "p: ", three characters, which is why the expected text is split at 3 and
    // the program's prefix put in between. The hook thus gets its turn before the question, as a
    // progress bar needs to end its line.
    EXPECT_EQ(dialogs.Confirm(question), c.answer) << c.typed;
    // The prefix comes after the hook.
    EXPECT_EQ(err.str(), c.shown.substr(0, 3) + "nestorvault-cli: " + c.shown.substr(3));
  }

  std::ostringstream err;
  std::istringstream in("y\n");
  JobDialogs dialogs(err, in, Answering::kAsk);
  // A preset answer belongs to one question text and uses up no input: the typed "y" is still
  // there for "Other?".
  dialogs.Preset("Whose?", false, "without --for-current-user");
  EXPECT_FALSE(dialogs.Confirm("Whose?"));
  EXPECT_TRUE(dialogs.Confirm("Other?"));
  dialogs.SetChosenFiles({"a.bck", "b.bck"});
  EXPECT_EQ(dialogs.OpenFiles("t", "f", "/"), (std::vector<std::string>{"a.bck", "b.bck"}));
  EXPECT_TRUE(dialogs.OpenFiles("t", "f", "/").empty()) << "chosen once";
  dialogs.Error("Bad.\rReally.");
  // The error follows "[y/N] " directly because the line break after an answer comes from the
  // terminal's echo, which a string stream does not have.
  EXPECT_EQ(err.str(),
            "nestorvault-cli: Whose? No (without --for-current-user)\n"
            "nestorvault-cli: Other? [y/N] nestorvault-cli: Bad.\nReally.\n");
}

// The order ignores case and compares the whole path: "dir/A.bck" comes after "b.bck", although
// its file name alone would come first.
TEST(ArchiveChoice, NamesAreMatchedInTheChoosersOrderAndAMissingOneChoosesNothing) {
  const std::vector<std::string> listed = {"b.bck", "Skype_x_2.bck", "dir/A.bck", "skype_x_1.bck"};
  EXPECT_EQ(ChooserOrder(listed),
            (std::vector<std::string>{"b.bck", "dir/A.bck", "skype_x_1.bck", "Skype_x_2.bck"}));

  test::ScriptedDialogs dialogs;
  // A name is matched against the last part of a listed path, so "A.bck" finds "dir/A.bck". Naming
  // b.bck twice chooses it once, and the result follows the chooser's order, not the order of the
  // names.
  ArchivesByName found({"Skype_x_2.bck", "A.bck", "b.bck", "b.bck"}, dialogs);
  EXPECT_EQ(found.Choose(listed),
            (std::vector<std::string>{"b.bck", "dir/A.bck", "Skype_x_2.bck"}));
  EXPECT_TRUE(dialogs.shown().empty());

  // One missing name is enough to choose nothing, even though b.bck exists, and every missing name
  // is reported. Matching respects case, so "skype_x_2.bck" does not find "Skype_x_2.bck".
  ArchivesByName missing({"b.bck", "c.bck", "skype_x_2.bck"}, dialogs);
  EXPECT_EQ(missing.Choose(listed), std::nullopt);
  EXPECT_EQ(dialogs.Texts(test::ScriptedDialogs::Kind::kError),
            (std::vector<std::string>{
                "There is no backup named c.bck in the FTP server's folder.",
                "There is no backup named skype_x_2.bck in the FTP server's folder."}));

  std::ostringstream out;
  // The lister stands where a chooser would, prints the names and returns no choice. That is the
  // same result as a failed choice, so listed() tells that the list was reached.
  ArchiveLister lister(out);
  EXPECT_EQ(lister.Choose(listed), std::nullopt) << "listing restores nothing";
  EXPECT_TRUE(lister.listed());
  EXPECT_EQ(out.str(), "b.bck\ndir/A.bck\nskype_x_1.bck\nSkype_x_2.bck\n");
}

TEST(TerminalProgress, CaptionsOnTheirOwnLinesAndOneBarPerItem) {
  std::ostringstream err;
  CommandLineWindow window(err, true, 60);
  ProgressDisplay& progress = window.CreateProgress();
  progress.SetCaption("Please wait...\rsaving data.");
  progress.SetItemMax(2);
  progress.Show();
  progress.SetItemPosition(1);
  progress.SetPercent(40);
  // Ends the bar's line so that the message gets a line of its own; the next change of the
  // percentage draws the bar again below it.
  window.InterruptProgress();
  err << "message\n";
  progress.SetPercent(100);
  // Moving to the second item ends the first one's line, which stays visible at 100%, and starts a
  // new bar.
  progress.SetItemPosition(2);
  // Once the bar has a maximum in bytes, the line shows amounts as well: 2048 of 2048 appear as
  // 2.0 KiB / 2.0 KiB.
  progress.SetBarMax(2048);
  progress.SetBarPosition(2048);
  progress.Hide();
  const std::string shown = err.str();
  EXPECT_TRUE(shown.starts_with("Please wait...\nsaving data.\n\r[")) << shown;
  EXPECT_NE(shown.find("]  40%  1/2\nmessage\n\r["), std::string::npos) << shown;
  EXPECT_NE(shown.find("] 100%  1/2\n\r["), std::string::npos) << shown;
  EXPECT_NE(shown.find("] 100%  2/2  2.0 KiB / 2.0 KiB"), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with("\n")) << shown;

  std::ostringstream quiet;
  // With the display switched off even the caption is held back, so nothing at all reaches the
  // stream.
  CommandLineWindow hidden(quiet, false, 60);
  ProgressDisplay& nothing = hidden.CreateProgress();
  nothing.SetCaption("Please wait... saving data.");
  nothing.SetPercent(50);
  nothing.Hide();
  EXPECT_EQ(quiet.str(), "");
}

}  // namespace
}  // namespace nv::cli
