// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

#include "platform/clock.h"

namespace nv::test {

// A clock that stands still until told otherwise; pauses are recorded and move it forward.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(double now = 0) : now_(now) {}
  double Now() override { return now_; }
  void Sleep(int ms) override {
    pauses_.push_back(ms);
    now_ += ms / 86'400'000.0;
  }
  void Set(double now) { now_ = now; }
  const std::vector<int>& pauses() const { return pauses_; }

 private:
  double now_;
  std::vector<int> pauses_;
};

}  // namespace nv::test
