// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace nv {

// The clock and the jobs' pauses, so tests run at full speed and the scheduler can be driven
// minute by minute. Both readings are date-times: days since 30 December 1899, the time of day
// as the fraction.
class Clock {
 public:
  virtual ~Clock() = default;
  // The current local wall-clock time, in the time zone of the machine (TZ on POSIX).
  virtual double Now() = 0;
  // The same moment in UTC. Now() less UtcNow() is the zone's offset at this moment, which
  // grows when the wall clock is put forward for daylight saving and shrinks when it goes back.
  virtual double UtcNow() = 0;
  // Blocks the calling thread for `ms` milliseconds.
  virtual void Sleep(int ms) = 0;
};

// The local wall-clock time of a UTC moment, by the system's own conversion and time zone.
double LocalFromUtc(double utc);

// The real clock of the machine.
class SystemClock final : public Clock {
 public:
  double Now() override;
  double UtcNow() override;
  void Sleep(int ms) override;
};

}  // namespace nv
