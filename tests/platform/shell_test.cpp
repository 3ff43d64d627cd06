// SPDX-License-Identifier: GPL-3.0-or-later
#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/autostart.h"
#include "tests/support/temp_home.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

// Polls up to 500 times at 10 ms, about five seconds, because the started program runs on its own
// after ShellOpen returns. The shell creates the output file before the script has written all of
// it, so the closing "end" line tells a complete file from a partial one. Returns an empty text on
// timeout.
std::string WaitForFile(const fs::path& file) {
  for (int tries = 0; tries < 500; ++tries) {
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    if (in && content.str().ends_with("end\n")) return content.str();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// The script writes the number of its arguments and then each one in brackets, so a split argument
// shows: one argument "a b" gives args=1 and [a b], two give args=2. The output path stands in
// single quotes in the script and must not contain one itself.
fs::path WriteScript(const test::TempDir& dir, const std::string& name, const fs::path& out) {
  const fs::path script = dir.WriteFile(
      name,
      "#!/bin/sh\n{ echo \"args=$#\"; for a in \"$@\"; do echo \"[$a]\"; done; echo end; } > '" +
          out.string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

// waitpid fails with ECHILD only when the process has no children at all. A running child gives 0
// and a finished one that was not collected gives its pid, so both count as children.
bool HasChildren() { return waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD; }

TEST(ShellOpen, StartsAProgramDetachedWithoutArgumentsAndLeavesNoChild) {
  test::TempDir dir;
  const fs::path out = dir.path() / "ran.txt";
  // The space and the $(x) would be split or expanded if the path went through a shell unquoted;
  // the program is found only if the path arrives unchanged.
  const fs::path program = WriteScript(dir, "my program $(x)", out);
  auto platform = CreateSystemPlatform();
  ASSERT_TRUE(platform->ShellOpen(program.string()));
  // Checked before waiting for the output, so even a program that is still running must not be a
  // child of this process.
  EXPECT_FALSE(HasChildren());
  EXPECT_EQ(WaitForFile(out), "args=0\nend\n");
}

TEST(ShellOpen, FailsForAProgramThatCannotBeStarted) {
  test::TempDir dir;
  auto platform = CreateSystemPlatform();
  EXPECT_FALSE(platform->ShellOpen((dir.path() / "missing").string()));
  EXPECT_FALSE(platform->ShellOpen(dir.WriteFile("not-executable", "data").string()));
  EXPECT_FALSE(platform->ShellOpen(""));
  EXPECT_FALSE(HasChildren());
}

TEST(ShellOpen, GivesAddressesToTheDesktopOpenerAsOneArgument) {
  test::TempDir dir;
  const fs::path out = dir.path() / "opened.txt";
  WriteScript(dir, "bin/xdg-open", out);
  // Copied into a string because the setenv below may invalidate the pointer from getenv.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", ((dir.path() / "bin").string() + ":" + old_path).c_str(), 1);
  auto platform = CreateSystemPlatform();
  const std::string address = "mailto:help@example.com?subject=$(touch pwned); x";
  const bool opened = platform->ShellOpen(address);
  // PATH is restored before the assertion, since a failed ASSERT_TRUE leaves the function at once
  // and would pass the changed PATH on to later tests.
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(opened);
  EXPECT_EQ(WaitForFile(out), "args=1\n[" + address + "]\nend\n");
  EXPECT_FALSE(fs::exists("pwned"));

  // The first output already ends in "end", so WaitForFile would return it immediately if it were
  // still there.
  fs::remove(out);
  setenv("PATH", ((dir.path() / "bin").string() + ":" + old_path).c_str(), 1);
  const bool web = platform->ShellOpen("HTTPS://example.com/a b");
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(web);
  EXPECT_EQ(WaitForFile(out), "args=1\n[HTTPS://example.com/a b]\nend\n");
}

TEST(StartWithSystem, WritesAndRemovesTheAutostartEntry) {
  test::TempHome home;
  auto platform = CreateSystemPlatform();
  const fs::path entry = home.home() / ".config/autostart/nestorvault.desktop";
  ASSERT_TRUE(platform->SetStartWithSystem(true).ok());
  std::ifstream in(entry);
  std::stringstream content;
  content << in.rdbuf();
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(content.str(), posix::AutostartEntryText(exe));
  EXPECT_NE(content.str().find(" /min\n"), std::string::npos) << content.str();
  EXPECT_TRUE(content.str().starts_with("[Desktop Entry]\n"));

  ASSERT_TRUE(platform->SetStartWithSystem(false).ok());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(platform->SetStartWithSystem(false).ok()) << "removing an absent entry";
}

TEST(StartWithSystem, StartsTheProgramAtThePathItRunsFrom) {
  // Linux appends " (deleted)" to the /proc/self/exe target once the file is unlinked, so that
  // ending is cut off. A text that is nothing but the ending stays as it is, because cutting would
  // leave no path.
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/nestorvault", "/usr/bin/nestorvault"},
      {"/usr/bin/nestorvault (deleted)", "/usr/bin/nestorvault"},  // upgraded while it ran
      {"/home/anna/src/build/default/app/nestorvault",
       "/home/anna/src/build/default/app/nestorvault"},
      {" (deleted)", " (deleted)"},
  };
  for (const auto& [running, started] : cases) {
    EXPECT_EQ(posix::AutostartProgram(running), started) << running;
  }
}

TEST(StartWithSystem, QuotesAnExecutablePathWithReservedCharacters) {
  // The file holds two backslashes before the dollar sign: the desktop entry format first reads
  // them as one, and the quoting rule of Exec then takes that one as the escape of the dollar
  // sign. A percent sign is doubled because a single one starts a field code.
  EXPECT_NE(posix::AutostartEntryText("/opt/my apps/nestor$vault%1")
                .find("\nExec=\"/opt/my apps/nestor\\\\$vault%%1\" /min\n"),
            std::string::npos);
  EXPECT_NE(
      posix::AutostartEntryText("/usr/bin/nestorvault").find("\nExec=/usr/bin/nestorvault /min\n"),
      std::string::npos);
}

}  // namespace
}  // namespace nv
