// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace nv {

// The progress window of one job as the job drives it: the step in progress as the caption, an
// item bar (accounts or archives) and a bar within the current item.
class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;

  virtual void SetCaption(const std::string& caption) = 0;
  // ProgressBar2: the number of items, and the 1-based number of the item in hand.
  virtual void SetItemMax(int count) = 0;
  virtual void SetItemPosition(int position) = 0;
  // ProgressBar1: 0..100 within the current item.
  virtual void SetPercent(int percent) = 0;
  // ProgressBar1 on another scale: the bytes of a transfer, or the steps of a listing.
  virtual void SetBarMax(std::int32_t maximum) = 0;
  virtual void SetBarPosition(std::int32_t position) = 0;
  // The Abort button; disabled as the window is made.
  virtual void SetAbortEnabled(bool enabled) = 0;
  virtual bool IsVisible() = 0;
  // Shows the window without making it modal.
  virtual void Show() = 0;
  virtual void Hide() = 0;
};

// The main window as the jobs see it. It keeps at most one progress window, which the jobs
// create after their checks and free in their closing steps.
class JobWindow {
 public:
  virtual ~JobWindow() = default;

  virtual bool IsVisible() = 0;
  // While a job runs the window and Timer1 are disabled, so no second job can start.
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetTimerEnabled(bool enabled) = 0;
  // lData: the display form of a backup moment.
  virtual void ShowLastBackup(const std::string& display) = 0;
  // The account list was rebuilt (a restore brought accounts back): show it again.
  virtual void AccountsChanged() = 0;

  // Shows the window when it is hidden in the tray (restored and raised), so that an error box
  // of the scheduled job has its window; afterwards IsVisible() is true.
  virtual void ShowWindow() = 0;
  // What the tray icon's tooltip adds to its usual tip: "Last scheduled backup failed: " and the
  // cause, or the empty text when the last scheduled backup succeeded (or none failed yet).
  virtual void SetScheduleStatus(const std::string& status) = 0;
  // A desktop notification from the tray icon, for a scheduled job that ended while the window
  // was hidden. A failure's stays until the user clicks it, where the desktop lets it.
  virtual void Notify(const std::string& text, bool failure) = 0;

  // Makes a new progress window (replacing one that is left) and returns it.
  virtual ProgressDisplay& CreateProgress() = 0;
  // The progress window of the running job; null when there is none.
  virtual ProgressDisplay* Progress() = 0;
  // Frees the progress window; nothing when there is none.
  virtual void FreeProgress() = 0;
};

}  // namespace nv
