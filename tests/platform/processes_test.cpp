// SPDX-License-Identifier: GPL-3.0-or-later
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/processes.h"
#include "tests/support/temp_home.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

// A real child running a copy of "sleep" under a name of our choosing.
class Sleeper {
 public:
  // The copy gives the child an executable path that no other process has, so the list can be
  // checked for exactly this one.
  explicit Sleeper(const fs::path& program) {
    fs::copy_file("/bin/sleep", program);
    pid_ = fork();
    if (pid_ == 0) {
      execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
      // Reached only when exec fails. _exit ends the child at once, without running the test
      // program's exit handlers or the remaining tests a second time.
      _exit(127);
    }
  }
  ~Sleeper() {
    // Once reaped, the id may belong to another process, so it must not be signalled again.
    // Without the wait a killed child would stay as a zombie.
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int pid() const { return pid_; }
  int Reap() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// The result points into the given vector and is valid only until that vector changes.
const ProcessInfo* FindPid(const std::vector<ProcessInfo>& processes, int pid) {
  for (const ProcessInfo& process : processes) {
    if (process.pid == pid) return &process;
  }
  return nullptr;
}

TEST(Processes, ListsARunningProgramByItsExecutableAndEndsIt) {
  test::TempDir dir;
  const fs::path program = dir.path() / "nv-sleeper";
  Sleeper sleeper(program);
  ASSERT_GT(sleeper.pid(), 0);
  auto platform = CreateSystemPlatform();

  const ProcessInfo* found = nullptr;
  // Declared outside the loop because "found" points into it and is used after the loop.
  std::vector<ProcessInfo> processes;
  // The child shows its own executable only once exec is done.
  for (int tries = 0; tries < 200; ++tries) {
    processes = platform->ListProcesses();
    found = FindPid(processes, sleeper.pid());
    if (found != nullptr && found->exe_file_name == "nv-sleeper") break;
    // 200 tries of 10 ms give the child about two seconds to reach exec.
    usleep(10'000);
  }
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->exe_file_name, "nv-sleeper");
  EXPECT_EQ(found->exe_path, program.string());

  EXPECT_TRUE(platform->TerminateProcess(sleeper.pid()));
  const int status = sleeper.Reap();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  // This has to come after Reap: until then the dead child still has an entry, and a signal to it
  // would succeed.
  EXPECT_FALSE(platform->TerminateProcess(sleeper.pid())) << "a process that is gone";
}

TEST(Processes, NeverSignalsAProcessGroup) {
  auto platform = CreateSystemPlatform();
  // For kill, 0 means the caller's own process group and -1 every process it may signal, so
  // passing either on would end the tests themselves.
  EXPECT_FALSE(platform->TerminateProcess(0));
  EXPECT_FALSE(platform->TerminateProcess(-1));
}

TEST(Processes, FallBackToTheCommandNameWhenTheExecutableCannotBeRead) {
  test::TempDir proc;
  proc.WriteFile("101/comm", "kworker/0:1\n");
  // The name itself holds parentheses and spaces, so it runs from the first opening to the last
  // closing parenthesis.
  proc.WriteFile("102/stat", "102 (my (odd) name) S 1 102 102 0 -1\n");
  proc.WriteFile("103/comm", "skypeforlinux\n");
  fs::create_symlink("/usr/share/skypeforlinux/skypeforlinux (deleted)", proc.path() / "103/exe");
  // Process folders have names made of digits alone; "self" and "104x" must not be counted.
  proc.WriteFile("self/comm", "not a process\n");
  proc.WriteFile("104x/comm", "not a process\n");

  const auto processes = posix::ListProcessesIn(proc.path().string());
  ASSERT_EQ(processes.size(), 3u);
  const ProcessInfo* kworker = FindPid(processes, 101);
  const ProcessInfo* odd = FindPid(processes, 102);
  const ProcessInfo* replaced = FindPid(processes, 103);
  ASSERT_TRUE(kworker && odd && replaced);
  EXPECT_EQ(kworker->exe_file_name, "kworker/0:1");
  EXPECT_EQ(kworker->exe_path, "");
  EXPECT_EQ(odd->exe_file_name, "my (odd) name");
  // The file name loses the mark that the kernel appends when an executable was replaced, while
  // the path keeps it as read.
  EXPECT_EQ(replaced->exe_file_name, "skypeforlinux");
  EXPECT_EQ(replaced->exe_path, "/usr/share/skypeforlinux/skypeforlinux (deleted)");
}

}  // namespace
}  // namespace nv
