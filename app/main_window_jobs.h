// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/progress_display.h"
#include "app/progress_window.h"
#include "jobs/job_window.h"

namespace nv {

class ProgramCore;
class TForm1;

// The main window as the jobs see it: its visibility and enabled state, Timer1 and lData, and the
// progress window Form3, which it owns.
class MainWindowJobs final : public JobWindow {
 public:
  // `show_accounts` shows the account list again after the model was rebuilt.
  // REQUIRES: `form` and `core` outlive this object.
  MainWindowJobs(TForm1& form, ProgramCore& core, std::function<void()> show_accounts);
  ~MainWindowJobs() override;

  bool IsVisible() override;
  void SetEnabled(bool enabled) override;
  void SetTimerEnabled(bool enabled) override;
  void ShowLastBackup(const std::string& display) override;
  void AccountsChanged() override;
  void ShowWindow() override;
  void SetScheduleStatus(const std::string& status) override;
  ProgressDisplay& CreateProgress() override;
  ProgressDisplay* Progress() override;
  void FreeProgress() override;

  // The progress window of the running job; null when there is none. Its Abort button calls
  // the core's AbortTransfer.
  TForm3* Form3() const { return form3_.get(); }

 private:
  TForm1& form_;
  ProgramCore& core_;
  std::function<void()> show_accounts_;
  std::unique_ptr<TForm3> form3_;
  std::unique_ptr<ProgressWindowDisplay> progress_;
};

}  // namespace nv
