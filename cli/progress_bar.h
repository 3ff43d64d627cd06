// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>

namespace nv::cli {

// One progress line on the error stream, redrawn in place: a bar, the percentage, the bytes done
// of the total, the rate and the time left. Disabled, it writes nothing at all, so scripts and
// logs see only the command's own messages.
class ProgressBar {
 public:
  // What `done` and `total` count: bytes (the line adds the bytes, the rate and the time left),
  // or hundredths of the work (the bar and the percentage only).
  enum class Units { kBytes, kPercent };

  // `total` is the byte count that the work will reach; 0 or less when unknown (the line then
  // shows the bytes and the rate only). `columns` is the terminal's width (0: unknown).
  ProgressBar(std::ostream& err, bool enabled, std::int64_t total, int columns);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // The total has become known (or changed); 0 or less: unknown.
  void SetTotal(std::int64_t total) { total_ = total; }
  void SetUnits(Units units) { units_ = units; }
  // A short text shown after the percentage (the item in hand, "2/3"); empty for none.
  void SetLabel(std::string label) { label_ = std::move(label); }
  // The work has reached `done` bytes. The line is redrawn at most ten times a second.
  void Update(std::int64_t done);
  // Draws the last state and ends the line. Later calls do nothing.
  void Finish();
  // Draws the state reached (not the total: the work may have stopped short) and ends the line,
  // when a line was begun. Later calls do nothing.
  void Stop();
  // Ends a drawn line so that a message can stand on a line of its own; the next Update draws
  // the line again below it.
  void Interrupt();

  // The line for `done` of `total` bytes after `seconds`, at most `columns` wide.
  static std::string Line(std::int64_t done, std::int64_t total, double seconds, int columns,
                          const std::string& label = {}, Units units = Units::kBytes);

 private:
  void Draw();

  std::ostream& err_;
  bool enabled_;
  std::int64_t total_;
  int columns_;
  Units units_ = Units::kBytes;
  std::string label_;
  std::int64_t done_ = 0;
  std::size_t drawn_width_ = 0;
  bool drawn_ = false;
  bool finished_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_draw_{};
};

// Formats a byte count for people: "512 B", "1.5 KiB", "12.0 MiB", "3.2 GiB".
std::string HumanBytes(double bytes);

}  // namespace nv::cli
