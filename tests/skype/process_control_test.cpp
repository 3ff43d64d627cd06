// SPDX-License-Identifier: GPL-3.0-or-later
#include "skype/process_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "settings/stored_values.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_platform.h"
#include "tests/support/temp_home.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

// Copies of sleep under the given names, running until ended. A copy rather than a link, so
// the system reports the name it was started under.
class Sleepers {
 public:
  // Starts one child per name, then waits until each runs its own copy of sleep. The wait is
  // bounded at 500 tries of 2 ms, about a second per process, after which the test goes on
  // regardless.
  explicit Sleepers(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      const fs::path program = dir_.path() / name;
      fs::copy_file("/bin/sleep", program);
      const pid_t pid = fork();
      if (pid == 0) {
        // The child sleeps for 30 seconds, so one that is left behind still ends by itself.
        execl(program.c_str(), name.c_str(), "30", static_cast<char*>(nullptr));
        // Reached only if exec failed. _exit leaves the forked child without running the exit
        // handlers or flushing the stdio buffers it inherited from the test program.
        _exit(127);
      }
      pids_[name] = pid;
    }
    // exec has happened once the kernel reports the new executable.
    for (const auto& [name, pid] : pids_) {
      const fs::path exe = "/proc/" + std::to_string(pid) + "/exe";
      for (int i = 0; i < 500; ++i) {
        std::error_code error;
        // Before exec the link still names the test program. A failed read gives an empty path,
        // which matches no name, so both cases lead to another try.
        if (fs::read_symlink(exe, error).filename() == name) break;
        usleep(2000);
      }
    }
  }
  ~Sleepers() {
    // Only children that Killed has not yet reaped are still in the map, so no signal goes to a
    // pid the system may have given to another process.
    for (const auto& [name, pid] : pids_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  std::set<int> pids() const {
    std::set<int> all;
    for (const auto& [name, pid] : pids_) all.insert(pid);
    return all;
  }
  // Whether the process was killed; reaps it either way.
  bool Killed(const std::string& name) {
    // at() throws for an unknown name, and both ways out erase the name, so ask only once per
    // process.
    const pid_t pid = pids_.at(name);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running; otherwise it has reaped
    // the child and filled in status.
    if (waitpid(pid, &status, WNOHANG) == 0) {
      usleep(100000);  // a signal sent just now may still be on its way
      if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pids_.erase(name);
        return false;
      }
    }
    pids_.erase(name);
    // Death by SIGKILL is the only thing that counts. A sleep that ran its full time, or a child
    // that left with 127 after a failed exec, gives false.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  test::TempDir dir_;
  std::map<std::string, pid_t> pids_;
};

TEST(TerminateByExeName, EndsEveryMatchingProcessAndNoOther) {
  // Asking for "skype.exe" matches in any letter case and also without the extension, but the
  // whole name has to fit: text before it ("myskype.exe") or after it ("skype.exe.bak") spares the
  // process.
  const std::map<std::string, bool> ended = {
      {"skype.exe", true},    {"SKYPE.EXE", true},      {"skype", true},
      {"myskype.exe", false}, {"skype.exe.bak", false}, {"Skype.Exe", true},
  };
  std::vector<std::string> names;
  for (const auto& [name, _] : ended) names.push_back(name);
  Sleepers sleepers(names);
  test::FakePlatform platform{test::kSystemButAccounts};
  // Without this limit the call would also end a Skype that really runs on the machine.
  platform.visible_pids = sleepers.pids();
  EXPECT_TRUE(TerminateByExeName(platform, "skype.exe"));
  for (const auto& [name, expected] : ended) EXPECT_EQ(sleepers.Killed(name), expected) << name;
}

TEST(TerminateByExeName, IsFalseWhenNothingMatches) {
  Sleepers sleepers({"myskype.exe"});
  test::FakePlatform platform{test::kSystemButAccounts};
  platform.visible_pids = sleepers.pids();
  EXPECT_FALSE(TerminateByExeName(platform, "skype.exe"));
  // Besides checking the survivor, this call ends and reaps it.
  EXPECT_FALSE(sleepers.Killed("myskype.exe"));
}

TEST(TerminateByExeName, SkipsProcessesThatMayNotBeEndedAndReportsTheLastAttempt) {
  // One process of three is protected, first the front one, then the back one. The other two must
  // die both times, so a refusal does not stop the loop. The result follows the last attempt: true
  // with the front one protected, false with the back one.
  for (const bool protect_last : {false, true}) {
    Sleepers sleepers({"skype.exe", "SKYPE.EXE", "skype"});
    test::FakePlatform platform{test::kSystemButAccounts};
    platform.visible_pids = sleepers.pids();
    std::vector<ProcessInfo> listed = platform.ListProcesses();
    // A shorter list would leave front() and back() without two distinct processes to protect, so
    // the test stops here.
    ASSERT_EQ(listed.size(), 3u);
    const ProcessInfo& mine = protect_last ? listed.back() : listed.front();
    platform.protected_pids = {mine.pid};
    EXPECT_EQ(TerminateByExeName(platform, "skype.exe"), !protect_last);
    for (const ProcessInfo& p : listed) {
      EXPECT_EQ(sleepers.Killed(p.exe_file_name), p.pid != mine.pid) << p.exe_file_name;
    }
  }
}

// Set-up may pick another Skype program than "skype" (skypeforlinux first): the one that
// RestartSkype starts must be the one that is ended.
TEST(TerminateSkype, EndsTheConfiguredProgramAsWellAsSkype) {
  struct Case {
    std::string skype_path;
    std::map<std::string, bool> ended;
  };
  // The last part of the path is matched in addition to the plain Skype names, and an empty path
  // adds nothing. In the last case the outer spaces are ignored and "SkypeBeta" matches the
  // running "skypebeta", while "Skype Beta", merely a folder in the path, does not count as a
  // program name.
  const std::vector<Case> cases = {
      {"/usr/bin/skypeforlinux",
       {{"skypeforlinux", true},
        {"skype", true},
        {"skype.exe", true},
        {"skypeforlinux.bak", false},
        {"forlinux", false}}},
      {"", {{"skypeforlinux", false}, {"skype", true}, {"skype.exe", true}}},
      {"/opt/skype/skype", {{"skypeforlinux", false}, {"skype", true}}},
      {"  /opt/Skype Beta/SkypeBeta  ", {{"skypebeta", true}, {"Skype Beta", false}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (const auto& [name, _] : c.ended) names.push_back(name);
    Sleepers sleepers(names);
    test::FakePlatform platform{test::kSystemButAccounts};
    platform.visible_pids = sleepers.pids();
    EXPECT_TRUE(TerminateSkype(platform, kSkypeExeName, c.skype_path)) << c.skype_path;
    for (const auto& [name, expected] : c.ended) {
      EXPECT_EQ(sleepers.Killed(name), expected) << c.skype_path << ": " << name;
    }
  }
}

TEST(RestartSkype, StartsSkypeThenPauses) {
  test::TempDir dir;
  const fs::path started = dir.path() / "started";
  const fs::path skype = dir.WriteFile("skype", "#!/bin/sh\ntouch '" + started.string() + "'\n");
  fs::permissions(skype, fs::perms::owner_exec, fs::perm_options::add);
  test::FakePlatform platform{test::kSystemButAccounts};
  test::FakeClock clock;
  RestartSkype(platform, clock, skype.string());
  EXPECT_EQ(platform.opened, std::vector<std::string>{skype.string()});
  // The pause goes to the fake clock, which records the 150 ms without waiting.
  EXPECT_EQ(clock.pauses(), std::vector<int>{150});
  // The program runs on its own after RestartSkype returns, so the marker is polled for, up to 500
  // times 10 ms, or 5 seconds.
  for (int i = 0; i < 500 && !fs::exists(started); ++i) usleep(10000);
  EXPECT_TRUE(fs::exists(started));
}

TEST(RestartSkype, AMissingProgramOnlyPauses) {
  test::FakePlatform platform{test::kSystemButAccounts};
  test::FakeClock clock;
  // Neither an empty path nor one that leads nowhere may throw or skip the pause, hence two pauses
  // below.
  RestartSkype(platform, clock, "");
  RestartSkype(platform, clock, "/nonexistent/skype");
  EXPECT_EQ(clock.pauses(), (std::vector<int>{150, 150}));
}

}  // namespace
}  // namespace nv
