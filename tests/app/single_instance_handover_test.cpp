// SPDX-License-Identifier: GPL-3.0-or-later
// The handover between two starts, on every platform (a local socket on POSIX, a named pipe on
// Windows).
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <utility>

#include <QSignalSpy>

#include "app/single_instance.h"
#include "tests/app/gui_fixture.h"
#include "tests/support/temp_home.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

const QString kProfile = QStringLiteral("/home/anna/.config/Nestorvault/user.reg");

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

class SingleInstanceHandoverTest : public ::testing::Test {
 protected:
  SingleInstanceHandoverTest() { Application(); }
  // Private to this user, as the program's runtime folder is.
  TempDir dir_;
};

TEST_F(SingleInstanceHandoverTest, SecondStartForTheSameProfileAsksTheRunningOneToShowItsWindow) {
  SingleInstance running(Q(dir_.path()), kProfile);
  ASSERT_FALSE(running.ActivateRunning());
  ASSERT_TRUE(running.Serving());
  QSignalSpy show(&running, &SingleInstance::ShowRequested);

  // The second start is another program: its calls wait while the running one answers.
  std::future<std::pair<bool, bool>> second = std::async(std::launch::async, [this] {
    SingleInstance start(Q(dir_.path()), kProfile);
    const bool handed_over = start.ActivateRunning();
    return std::make_pair(handed_over, start.Serving());
  });
  EXPECT_TRUE(show.wait(5000));
  EXPECT_EQ(second.get(), std::make_pair(true, false));
  EXPECT_EQ(show.count(), 1);
}

TEST_F(SingleInstanceHandoverTest, NextStartAfterTheRunningOneEndedRunsNormally) {
  {
    SingleInstance first(Q(dir_.path()), kProfile);
    ASSERT_FALSE(first.ActivateRunning());
  }
  SingleInstance next(Q(dir_.path()), kProfile);
  EXPECT_FALSE(next.ActivateRunning());
  EXPECT_TRUE(next.Serving());
}

}  // namespace
}  // namespace nv::test
