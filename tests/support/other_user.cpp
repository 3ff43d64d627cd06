// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/other_user.h"

#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <random>

extern char** environ;

namespace nv::test {

int RunProgram(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int RunThisTestProgramAsNobody(const std::string& filter) {
  char self[PATH_MAX] = {};
  const ssize_t size = readlink("/proc/self/exe", self, sizeof self - 1);
  if (size <= 0) return -1;
  // The child makes its temporary folders where nobody may write.
  return RunProgram({"env", "TMPDIR=/tmp", "setpriv", "--reuid=65534", "--regid=65534",
                     "--clear-groups", std::string(self, static_cast<std::size_t>(size)),
                     "--gtest_filter=" + filter});
}

OtherUser::OtherUser() {
  if (geteuid() != 0) {
    why_ = "only root can add users";
    return;
  }
  std::random_device random;
  name_ = "nvtest" + std::to_string(random() % 1000000);
  if (RunProgram({"useradd", "--create-home", "--shell", "/usr/sbin/nologin", name_}) != 0) {
    why_ = "useradd failed";
    name_.clear();
    return;
  }
  const passwd* entry = getpwnam(name_.c_str());
  if (entry == nullptr) {
    why_ = "the new user has no password entry";
    return;
  }
  home_ = entry->pw_dir;
  uid_ = entry->pw_uid;
  gid_ = entry->pw_gid;
}

OtherUser::~OtherUser() {
  if (!name_.empty()) (void)RunProgram({"userdel", "--remove", name_});
}

}  // namespace nv::test
