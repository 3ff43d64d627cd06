// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <vector>

namespace nv::cli {
namespace {

// Draws a progress line that is rewritten in place with a carriage return. Update records the
// state and redraws at limited intervals, Line composes the text from plain values, and Draw
// writes it and remembers its width so that the next one can cover it. Two flags steer the rest:
// `drawn_` says that an open line stands on the terminal, `finished_` that nothing more may be
// written.
constexpr int kDefaultColumns = 80;
constexpr int kNarrowestBar = 10;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string Duration(double seconds) {
  // A negative value is how Line passes on an unknown time left.
  if (!std::isfinite(seconds) || seconds < 0) return "--:--";
  // Rounded up, so 0.2 seconds left shows as 0:01 and 0:00 appears only when nothing is left. 3725
  // seconds give 1:02:05.
  const auto whole = static_cast<long long>(std::ceil(seconds));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace

std::string HumanBytes(double bytes) {
  constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  // Stops at the last unit, so larger counts just get a larger number of TiB. 1536 is divided once
  // and becomes "1.5 KiB".
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  }
  return text;
}

std::string ProgressBar::Line(std::int64_t done, std::int64_t total, double seconds, int columns,
                              const std::string& label, Units units) {
  // A rate from the first instants says nothing yet.
  const bool rate_known = seconds >= 0.05 && done > 0;
  const double rate = rate_known ? static_cast<double>(done) / seconds : 0;
  const std::string rate_text = (rate_known ? HumanBytes(rate) : std::string("--")) + "/s";
  // One column stays free, since a terminal may wrap when its last column is filled.
  const std::size_t width = static_cast<std::size_t>(columns > 0 ? columns : kDefaultColumns) - 1;
  // The figures in the order they matter; one that does not fit the width is left out, so the
  // line never wraps (a wrapped line could not be redrawn in place).
  std::vector<std::string> figures;
  double fraction = 0;
  if (total > 0) {
    // Clamped only after the rate was taken from the real count. It keeps the percentage at 100 or
    // below and the bar from overflowing when more arrives than was announced.
    done = std::min(done, total);
    fraction = static_cast<double>(done) / static_cast<double>(total);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
    const double left = done == total ? 0
                        : rate_known  ? static_cast<double>(total - done) / rate
                                      : -1;
    figures = {percent};
    if (!label.empty()) figures.push_back(label);
    if (units == Units::kBytes) {
      figures.insert(figures.end(), {HumanBytes(static_cast<double>(done)) + " / " +
                                         HumanBytes(static_cast<double>(total)),
                                     rate_text, Duration(left) + " left"});
    }
  } else {
    if (!label.empty()) figures.push_back(label);
    if (units == Units::kBytes) {
      figures.insert(figures.end(), {HumanBytes(static_cast<double>(done)), rate_text});
    }
  }
  std::string line;
  for (const std::string& figure : figures) {
    const std::string next = line.empty() ? figure : line + "  " + figure;
    // The loop goes on after a figure that is too long, so a shorter one behind it can still get
    // in.
    if (next.size() <= width) line = next;
  }
  // The 3 is for the brackets and the space. With 80 columns and only " 50%", the bar gets 79 - 4
  // - 3 = 72 cells, 36 of them filled.
  const int bar = static_cast<int>(width) - static_cast<int>(line.size()) - 3;
  if (total > 0 && bar >= kNarrowestBar) {
    const int filled = static_cast<int>(fraction * bar);
    line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(bar - filled), '.') + "] " + line;
  }
  return line;
}

ProgressBar::ProgressBar(std::ostream& err, bool enabled, std::int64_t total, int columns)
    : err_(err), enabled_(enabled), total_(total), columns_(columns) {}

ProgressBar::~ProgressBar() {
  // A line left open would run into the next message.
  if (enabled_ && drawn_ && !finished_) err_ << '\n' << std::flush;
}

void ProgressBar::Update(std::int64_t done) {
  // Stored before the checks, so Stop can draw a state whose own redraw was skipped.
  done_ = done;
  if (!enabled_ || finished_) return;
  const auto now = std::chrono::steady_clock::now();
  // With no open line the interval doesn't count: the first update, and the first after Interrupt,
  // draw at once.
  if (drawn_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  Draw();
}

void ProgressBar::Finish() {
  if (!enabled_ || finished_) return;
  if (total_ > 0) done_ = total_;
  Draw();
  finished_ = true;
  err_ << '\n' << std::flush;
}

void ProgressBar::Stop() {
  if (!enabled_ || finished_) return;
  // Set even when no line was begun, so a late Update can't start one.
  finished_ = true;
  if (!drawn_) return;
  Draw();
  err_ << '\n' << std::flush;
}

void ProgressBar::Interrupt() {
  if (!enabled_ || !drawn_ || finished_) return;
  err_ << '\n' << std::flush;
  drawn_ = false;
  // The new line is empty, so there is nothing left over to pad away.
  drawn_width_ = 0;
}

void ProgressBar::Draw() {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
  std::string line = Line(done_, total_, elapsed.count(), columns_, label_, units_);
  const std::size_t width = line.size();
  // Spaces over what a longer line before left behind; no terminal escape sequences needed.
  if (width < drawn_width_) line.append(drawn_width_ - width, ' ');
  err_ << '\r' << line << std::flush;
  // The width without the padding is kept, because the padded cells are already blank.
  drawn_width_ = width;
  drawn_ = true;
}

}  // namespace nv::cli
