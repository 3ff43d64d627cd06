// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/backup/archive_test_support.h"
#include "tests/support/temp_home.h"

namespace nv::test {

// How a program run ended: its exit status (-1 when a signal ended it) and what it wrote.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args`, standard input from /dev/null (nobody at a terminal, whoever runs
// the tests) unless `keep_input`, standard output and error into files, with `environment` added
// to (or, with an empty value, removed from) this process's environment.
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& environment = {},
                          bool keep_input = false) {
  TempDir dir;
  const std::filesystem::path out = dir.path() / "out";
  const std::filesystem::path err = dir.path() / "err";
  const pid_t pid = fork();
  if (pid == 0) {
    if ((!keep_input && !freopen("/dev/null", "r", stdin)) || !freopen(out.c_str(), "w", stdout) ||
        !freopen(err.c_str(), "w", stderr)) {
      _exit(126);
    }
    for (const auto& [name, value] : environment) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  Outcome outcome;
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = ReadWholeFile(out);
  outcome.err = ReadWholeFile(err);
  return outcome;
}

// The options of util-linux's unshare that give a program a process list of its own (a PID
// namespace with its own /proc); empty where the system gives none.
inline const std::vector<std::string>& OwnProcessListOptions() {
  static const std::vector<std::string> options = [] {
    std::vector<std::string> chosen = {"--pid", "--fork", "--mount-proc", "--kill-child"};
    // An ordinary user needs a user namespace of his own to mount /proc.
    if (geteuid() != 0) chosen.insert(chosen.begin(), "--map-current-user");
    std::vector<std::string> probe = chosen;
    probe.push_back("/bin/true");
    if (RunProgram("/usr/bin/unshare", probe).status != 0) chosen.clear();
    return chosen;
  }();
  return options;
}

// Runs `program` as RunProgram does, with a process list of its own where the system gives one:
// the backups and restores it runs end every Skype they see, which would be the user's own and
// the stand-ins of tests running beside it. Without one it runs as it is.
inline Outcome RunWithOwnProcessList(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& environment = {}) {
  if (OwnProcessListOptions().empty()) return RunProgram(program, args, environment);
  std::vector<std::string> wrapped = OwnProcessListOptions();
  wrapped.push_back(program);
  wrapped.insert(wrapped.end(), args.begin(), args.end());
  return RunProgram("/usr/bin/unshare", wrapped, environment);
}

}  // namespace nv::test
