// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/other_user.h"

#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

// Starts programs as child processes and waits for them, and builds on that two things a test run
// by root needs: a run of this same test program as an unprivileged user, and a throwaway account.
// For the first, the programs are copied to a folder open to all, and the child learns of the
// copies through environment variables, which StagedProgram reads on its side. The account lives
// as long as its object, whose destructor deletes it.
extern char** environ;

namespace nv::test {

// `arguments` must not be empty, as its first entry is the program, looked up in PATH. The argv
// entries point into the caller's strings, and the null at the end marks where the list stops.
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

namespace {

// A folder in /tmp that everyone may enter and read, removed with what it holds.
class StagingFolder {
 public:
  StagingFolder() {
    std::string name = "/tmp/nvstage-XXXXXX";
    // mkdtemp makes the folder for its owner alone, so the mode is widened before others can
    // enter.
    if (mkdtemp(name.data()) != nullptr && chmod(name.c_str(), 0755) == 0) path_ = name;
  }
  ~StagingFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  // A copy of `program` in the folder that everyone may run; empty on failure.
  std::string Copy(const std::filesystem::path& program, const std::string& name) {
    if (path_.empty()) return {};
    const std::filesystem::path copy = path_ / name;
    std::error_code error;
    // copy_file refuses a target that exists, so two copies in one folder need different names.
    std::filesystem::copy_file(program, copy, error);
    if (error || chmod(copy.c_str(), 0755) != 0) return {};
    return copy.string();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace

int RunThisTestProgramAsNobody(const std::string& filter,
                               const std::vector<std::pair<std::string, std::string>>& programs) {
  // Must outlive RunProgram below, since the child runs from these copies.
  StagingFolder staging;
  // The child makes its temporary folders where nobody may write.
  std::vector<std::string> command{"env", "TMPDIR=/tmp"};
  for (const auto& [variable, program] : programs) {
    const std::string copy = staging.Copy(program, variable);
    if (copy.empty()) return -1;
    command.push_back(variable + "=" + copy);
  }
  const std::string self = staging.Copy("/proc/self/exe", "test-program");
  if (self.empty()) return -1;
  // The order of the command counts: env takes the assignments before it, then runs setpriv, which
  // changes the user and drops root's extra groups before it starts the copy.
  for (std::string argument : {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"})
    command.push_back(std::move(argument));
  command.push_back(self);
  command.push_back("--gtest_filter=" + filter);
  return RunProgram(command);
}

std::string StagedProgram(const char* variable, const std::string& built) {
  const char* staged = std::getenv(variable);
  // A variable that is set but empty counts as not set.
  return staged != nullptr && *staged != '\0' ? staged : built;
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
    // An empty name keeps the destructor from deleting an account that this object didn't make.
    name_.clear();
    return;
  }
  const passwd* entry = getpwnam(name_.c_str());
  if (entry == nullptr) {
    why_ = "the new user has no password entry";
    // `name_` stays set here, so the destructor still removes the account.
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
