// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace nv::test {

// The unprivileged account that every Debian machine has.
inline constexpr uid_t kNobody = 65534;

// Runs a program and waits for it; its exit status, or -1 when it could not run or was killed.
int RunProgram(const std::vector<std::string>& arguments);

// Runs the tests of this test program that `filter` selects (a --gtest_filter value) as the user
// nobody, in a child process; its exit status (0 when they passed). For root only.
// nobody may not be able to enter the build folder (a clone in a private folder), so the program
// runs from a copy in a temporary folder that nobody can read, removed afterwards; so do the
// `programs` it starts, each passed to the child in its environment variable (StagedProgram).
int RunThisTestProgramAsNobody(
    const std::string& filter,
    const std::vector<std::pair<std::string, std::string>>& programs = {});

// The program that `variable` names when RunThisTestProgramAsNobody set it, else `built`.
std::string StagedProgram(const char* variable, const std::string& built);

// A normal user of this machine made for one test with useradd, with a home of his own; removed
// with his home when the object goes. Only root can make one.
class OtherUser {
 public:
  OtherUser();
  ~OtherUser();
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  bool ok() const { return why_.empty(); }
  // Why there is no user, when !ok().
  const std::string& why() const { return why_; }
  const std::string& name() const { return name_; }
  const std::string& home() const { return home_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

 private:
  std::string why_;
  std::string name_;
  std::string home_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace nv::test
