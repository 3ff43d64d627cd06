// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/form3_progress.h"
#include "jobs/job_window.h"

namespace nv {

class TForm1;

// The main window as the jobs see it: its visibility and enabled state, Timer1, lData,
// ExpectedSize and its progress window Form3.
class Form1JobWindow final : public JobWindow {
 public:
  // `show_accounts` shows the account list again after the model was rebuilt.
  // REQUIRES: `form` outlives this object.
  Form1JobWindow(TForm1& form, std::function<void()> show_accounts);
  ~Form1JobWindow() override;

  bool IsVisible() override;
  void SetEnabled(bool enabled) override;
  void SetTimerEnabled(bool enabled) override;
  void ShowLastBackup(const std::string& display) override;
  void AccountsChanged() override;
  std::int32_t ExpectedSize() override;
  void SetExpectedSize(std::int32_t bytes) override;
  bool AbortRequested() override;
  void SetAbortRequested(bool requested) override;
  ProgressDisplay& CreateProgress() override;
  ProgressDisplay* Progress() override;
  void FreeProgress() override;

 private:
  TForm1& form_;
  std::function<void()> show_accounts_;
  std::unique_ptr<Form3Progress> progress_;
};

}  // namespace nv
