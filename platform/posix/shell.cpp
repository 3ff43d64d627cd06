// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/shell.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

namespace nv::posix {

namespace {

// Starts programs by forking twice: the child opens a new session, forks the grandchild that
// becomes the program, and exits so that the caller can reap it. A pipe brings the outcome back to
// the caller, which waits only until the exec has succeeded or failed. OpenWithShell chooses what
// to start by the target's prefix; only the text is folded to lower case, so prefixes must be
// given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Runs in the grandchild after fork: only async-signal-safe calls until exec.
[[noreturn]] void ExecOrReport(char* const* argv, bool search_path, int report_fd) {
  const int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd >= 0) {
    dup2(null_fd, STDIN_FILENO);
    // If standard input was closed, open returned 0 itself, and closing it would undo the work.
    if (null_fd != STDIN_FILENO) close(null_fd);
  }
  if (search_path) {
    execvp(argv[0], argv);
  } else {
    execv(argv[0], argv);
  }
  const int error = errno;
  [[maybe_unused]] const ssize_t ignored = write(report_fd, &error, sizeof error);
  // Unlike exit, this runs no exit handlers and flushes no buffers copied from the parent.
  _exit(127);
}

}  // namespace

bool SpawnDetached(const std::vector<std::string>& argv, bool search_path) {
  if (argv.empty() || argv.front().empty()) return false;
  // Built before the fork, because allocating memory afterwards is not async-signal-safe. The
  // pointers are good as long as `argv` is.
  std::vector<char*> raw;
  for (const std::string& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
  raw.push_back(nullptr);

  // The grandchild writes its errno here when exec fails; a successful exec closes the pipe.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    close(report[0]);
    setsid();
    const pid_t grandchild = fork();
    if (grandchild == 0) ExecOrReport(raw.data(), search_path, report[1]);
    if (grandchild < 0) {
      const int error = errno;
      [[maybe_unused]] const ssize_t ignored = write(report[1], &error, sizeof error);
    }
    _exit(0);
  }
  // With this end still open, the read below would never see the end of the pipe.
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int exec_error = 0;
  ssize_t got;
  do {
    got = read(report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  // Zero bytes mean that every write end closed without a report, so the exec succeeded.
  return got == 0;
}

bool OpenWithShell(const std::string& target) {
  if (StartsWithNoCase(target, "mailto:") || StartsWithNoCase(target, "http://") ||
      StartsWithNoCase(target, "https://")) {
    return SpawnDetached({"xdg-open", target}, true);
  }
  return SpawnDetached({target}, false);
}

}  // namespace nv::posix
