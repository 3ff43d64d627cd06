// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "app/progress_window.h"
#include "jobs/job_window.h"

namespace nv {

// The progress window TForm3 as a job drives it: the caption is the window's title,
// ProgressBar2 counts the items, ProgressBar1 shows the percentage within the current one.
class ProgressWindowDisplay final : public ProgressDisplay {
 public:
  // REQUIRES: `form` outlives this object.
  explicit ProgressWindowDisplay(TForm3& form) : form_(form) {}

  void SetCaption(const std::string& caption) override;
  void SetItemMax(int count) override;
  void SetItemPosition(int position) override;
  void SetPercent(int percent) override;
  void SetBarMax(std::int32_t maximum) override;
  void SetBarPosition(std::int32_t position) override;
  void SetAbortEnabled(bool enabled) override;
  bool IsVisible() override;
  void Show() override;
  void Hide() override;

 private:
  TForm3& form_;
};

}  // namespace nv
