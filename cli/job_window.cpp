// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/job_window.h"

#include <ostream>

#include "cli/stream_dialogs.h"

namespace nv::cli {

// Turns a job's progress calls into lines on the error stream, with at most one ProgressBar alive
// at a time. Bar creates it when a figure arrives, and a new caption, item or maximum ends it, so
// the next figure starts a new line. The maximum and the item must be set before that figure,
// because a bar takes its total and label when it is created.
void TerminalProgress::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  if (!enabled_ || caption.empty()) return;
  EndBar();
  err_ << CommandLineText(caption) << '\n' << std::flush;
}

void TerminalProgress::SetItemPosition(int position) {
  if (position == item_position_) return;
  EndBar();
  item_position_ = position;
}

void TerminalProgress::SetPercent(int percent) {
  Bar(ProgressBar::Units::kPercent).Update(percent);
}

void TerminalProgress::SetBarMax(std::int32_t maximum) {
  // A new maximum is a new transfer, with a rate of its own.
  EndBar();
  bar_max_ = maximum;
}

void TerminalProgress::SetBarPosition(std::int32_t position) {
  Bar(ProgressBar::Units::kBytes).Update(position);
}

void TerminalProgress::Hide() {
  shown_ = false;
  EndBar();
}

void TerminalProgress::Interrupt() {
  // The bar is kept, unlike in EndBar, so its elapsed time and label carry on below the message.
  if (bar_) bar_->Interrupt();
}

ProgressBar& TerminalProgress::Bar(ProgressBar::Units units) {
  if (bar_ && units_ != units) EndBar();
  if (!bar_) {
    const std::int64_t total = units == ProgressBar::Units::kPercent ? 100 : bar_max_;
    bar_ = std::make_unique<ProgressBar>(err_, enabled_, total, columns_);
    bar_->SetUnits(units);
    units_ = units;
    if (item_max_ > 1 && item_position_ > 0) {
      bar_->SetLabel(std::to_string(item_position_) + "/" + std::to_string(item_max_));
    }
  }
  return *bar_;
}

void TerminalProgress::EndBar() {
  if (!bar_) return;
  // Stop comes first because it draws the last state, which the redraw limit may have held back.
  bar_->Stop();
  bar_.reset();
}

ProgressDisplay& CommandLineWindow::CreateProgress() {
  progress_ = std::make_unique<TerminalProgress>(err_, progress_enabled_, columns_);
  return *progress_;
}

}  // namespace nv::cli
