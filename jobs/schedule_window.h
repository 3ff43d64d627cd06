// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace nv {

// What only the scheduled backup needs of the main window beside JobWindow: it runs while the
// window usually sits hidden in the tray.
class ScheduleWindow {
 public:
  virtual ~ScheduleWindow() = default;

  // Shows the main window when it is hidden in the tray (restored and raised), so that an error
  // box of the scheduled job has its window; afterwards JobWindow::IsVisible() is true.
  virtual void ShowWindow() = 0;
  // What the tray icon's tooltip adds to its usual tip: "Last scheduled backup failed: " and the
  // cause, or the empty text when the last scheduled backup succeeded (or none failed yet).
  virtual void SetScheduleStatus(const std::string& status) = 0;
};

}  // namespace nv
