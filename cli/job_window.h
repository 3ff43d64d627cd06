// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "cli/progress_bar.h"
#include "jobs/job_window.h"

namespace nv::cli {

// The progress window of a job on a terminal: each new caption on a line of its own, and below
// it one progress line per item (account or archive) and per transfer, ended where the item or
// the transfer ends. Disabled, it writes nothing at all.
class TerminalProgress final : public ProgressDisplay {
 public:
  TerminalProgress(std::ostream& err, bool enabled, int columns)
      : err_(err), enabled_(enabled), columns_(columns) {}
  ~TerminalProgress() override { EndBar(); }

  void SetCaption(const std::string& caption) override;
  void SetItemMax(int count) override { item_max_ = count; }
  void SetItemPosition(int position) override;
  void SetPercent(int percent) override;
  void SetBarMax(std::int32_t maximum) override;
  void SetBarPosition(std::int32_t position) override;
  // Nobody clicks it here.
  void SetAbortEnabled(bool) override {}
  bool IsVisible() override { return shown_; }
  void Show() override { shown_ = true; }
  void Hide() override;

  // Ends a drawn line, so that a message stands on a line of its own.
  void Interrupt();

 private:
  // The line of the item in hand in `units`; a line in other units is ended first.
  ProgressBar& Bar(ProgressBar::Units units);
  void EndBar();

  std::ostream& err_;
  bool enabled_;
  int columns_;
  bool shown_ = false;
  std::string caption_;
  int item_max_ = 0;
  int item_position_ = 0;
  std::int32_t bar_max_ = 0;
  ProgressBar::Units units_ = ProgressBar::Units::kPercent;
  std::unique_ptr<ProgressBar> bar_;
};

// The main window as the jobs see it when they run from the command line. It counts as visible:
// the command stands for the window in which the user clicked, so what the jobs show only to a
// visible window (the progress, the success message) is shown here too. There is no timer, no
// tray and no control to update.
class CommandLineWindow final : public JobWindow {
 public:
  // `progress` draws the progress lines on `err` (a terminal `columns` wide, 0 for unknown).
  CommandLineWindow(std::ostream& err, bool progress, int columns)
      : err_(err), progress_enabled_(progress), columns_(columns) {}

  bool IsVisible() override { return true; }
  void SetEnabled(bool) override {}
  void SetTimerEnabled(bool) override {}
  void ShowLastBackup(const std::string&) override {}
  void AccountsChanged() override {}
  void ShowWindow() override {}
  void SetScheduleStatus(const std::string&) override {}
  // The command's own lines tell how a job ended; the window counts as visible, so no job asks.
  void Notify(const std::string&, bool) override {}
  ProgressDisplay& CreateProgress() override;
  ProgressDisplay* Progress() override { return progress_.get(); }
  void FreeProgress() override { progress_.reset(); }

  // Ends the progress line in hand before a message.
  void InterruptProgress() {
    if (progress_) progress_->Interrupt();
  }

 private:
  std::ostream& err_;
  bool progress_enabled_;
  int columns_;
  std::unique_ptr<TerminalProgress> progress_;
};

}  // namespace nv::cli
