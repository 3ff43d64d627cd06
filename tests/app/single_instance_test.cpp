// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/single_instance.h"
#include "tests/app/gui_fixture.h"

namespace nv::test {
namespace {

QString UniqueName() {
  return SingleInstance::DefaultName() + QStringLiteral("-test-") +
         QString::number(QCoreApplication::applicationPid());
}

TEST(SingleInstanceTest, SecondStartAsksTheRunningOneToShowItsWindow) {
  Application();
  const QString name = UniqueName();
  SingleInstance running(name);
  ASSERT_FALSE(running.ActivateRunning());
  QSignalSpy show(&running, &SingleInstance::ShowRequested);

  SingleInstance second(name);
  EXPECT_TRUE(second.ActivateRunning());
  EXPECT_TRUE(show.count() == 1 || show.wait(5000));
}

TEST(SingleInstanceTest, NextStartAfterTheRunningOneEndedRunsNormally) {
  Application();
  const QString name = UniqueName();
  {
    SingleInstance first(name);
    ASSERT_FALSE(first.ActivateRunning());
  }
  SingleInstance next(name);
  EXPECT_FALSE(next.ActivateRunning());
}

}  // namespace
}  // namespace nv::test
