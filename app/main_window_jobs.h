// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/progress_display.h"
#include "app/progress_window.h"
#include "jobs/job_window.h"

class QLabel;
class QTimer;
class QWidget;

namespace nv {

class TrayIcon;

// The main window as the jobs see it: its visibility and enabled state, Timer1, lData and the
// tray's tip, and the progress window Form3, which it owns.
class MainWindowJobs final : public JobWindow {
 public:
  // The main window's parts that the jobs drive. `abort` is what the progress window's Abort
  // button does; `show_accounts` shows the account list again after the model was rebuilt.
  struct Parts {
    QWidget& form;
    QTimer& timer;
    QLabel& last_backup;
    TrayIcon& tray;
    std::function<void()> abort;
    std::function<void()> show_accounts;
  };
  // REQUIRES: the widgets outlive this object.
  explicit MainWindowJobs(Parts parts);
  ~MainWindowJobs() override;

  bool IsVisible() override;
  void SetEnabled(bool enabled) override;
  void SetTimerEnabled(bool enabled) override;
  void ShowLastBackup(const std::string& display) override;
  void AccountsChanged() override;
  void ShowWindow() override;
  void SetScheduleStatus(const std::string& status) override;
  void Notify(const std::string& text, bool failure) override;
  ProgressDisplay& CreateProgress() override;
  ProgressDisplay* Progress() override;
  void FreeProgress() override;

  // The progress window of the running job; null when there is none.
  TForm3* Form3() const { return form3_.get(); }

 private:
  Parts parts_;
  std::unique_ptr<TForm3> form3_;
  std::unique_ptr<ProgressWindowDisplay> progress_;
};

}  // namespace nv
