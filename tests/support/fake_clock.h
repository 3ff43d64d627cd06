// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

#include "platform/clock.h"

namespace nv::test {

// A clock that stands still until told otherwise; pauses are recorded and move it forward.
// Set() gives it a local time in a zone without daylight saving (UTC is the same reading);
// SetUtc() gives it a UTC moment whose local time the system converts in the zone of TZ, so a
// test can walk over a real daylight-saving change.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(double now = 0) : local_(now), utc_(now) {}
  double Now() override { return local_; }
  double UtcNow() override { return utc_; }
  void Sleep(int ms) override {
    pauses_.push_back(ms);
    Advance(ms / 86'400'000.0);
  }
  void Set(double now) {
    zoned_ = false;
    local_ = utc_ = now;
  }
  void SetUtc(double utc) {
    zoned_ = true;
    utc_ = utc;
    local_ = LocalFromUtc(utc);
  }
  // Moves the clock on by `days` (a fraction for a time of day).
  void Advance(double days) {
    if (zoned_) {
      SetUtc(utc_ + days);
    } else {
      Set(local_ + days);
    }
  }
  const std::vector<int>& pauses() const { return pauses_; }

 private:
  double local_;
  double utc_;
  bool zoned_ = false;
  std::vector<int> pauses_;
};

}  // namespace nv::test
