// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/jobs/job_fixture.h"

namespace nv::test {

// What an error box must say: its first line as it is, and a second line that begins with the
// operation and the file and ends with the system's reason (none when `cause_begins` is empty).
struct ExpectedFailure {
  std::string first_line;
  std::string cause_begins;
  std::string cause_ends;
};

// The disk jobs run where the file system fails them.
class OsFailureTest : public JobFixture {
 public:
  void BackUpAccount() {
    MakeAccount("echo123");
    LoadAccounts();
    window.visible = false;
    ASSERT_TRUE(RunBackup());
    window.visible = true;
    script.Clear();
  }
  // Restores `archive` as a user who is no administrator, with nothing asked before.
  bool Restore(const std::string& archive) {
    settings.run_skype_after_backup = false;
    platform.administrator = false;
    script.QueueOpenFiles({archive});
    return RunRestore();
  }
  // Checks the first error box against `expected`.
  void ExpectFirstError(const ExpectedFailure& expected) {
    const std::vector<std::string> errors = script.Texts(ScriptedDialogs::Kind::kError);
    ASSERT_FALSE(errors.empty());
    const std::string& text = errors.front();
    const std::size_t line_break = text.find('\r');
    EXPECT_EQ(text.substr(0, line_break), expected.first_line) << text;
    if (expected.cause_begins.empty()) {
      EXPECT_EQ(line_break, std::string::npos) << text;
      return;
    }
    ASSERT_NE(line_break, std::string::npos) << text;
    const std::string cause = text.substr(line_break + 1);
    EXPECT_TRUE(cause.starts_with(expected.cause_begins)) << cause;
    EXPECT_TRUE(cause.ends_with(expected.cause_ends)) << cause;
  }
};

}  // namespace nv::test
