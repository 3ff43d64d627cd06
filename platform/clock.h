// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace nv {

// The clock and the jobs' pauses, so tests run at full speed and the scheduler can be driven
// minute by minute.
class Clock {
 public:
  virtual ~Clock() = default;
  // The current local date-time (days since 30 December 1899, time of day as the fraction).
  virtual double Now() = 0;
  // Blocks the calling thread for `ms` milliseconds.
  virtual void Sleep(int ms) = 0;
};

// The real clock of the machine.
class SystemClock final : public Clock {
 public:
  double Now() override;
  void Sleep(int ms) override;
};

}  // namespace nv
