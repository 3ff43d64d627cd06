// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <utility>

namespace nv {

// Runs a job's closing steps when it goes out of scope, however the job ends.
class ClosingSteps {
 public:
  explicit ClosingSteps(std::function<void()> steps) : steps_(std::move(steps)) {}
  ~ClosingSteps() {
    if (steps_) steps_();
  }
  ClosingSteps(const ClosingSteps&) = delete;
  ClosingSteps& operator=(const ClosingSteps&) = delete;

 private:
  std::function<void()> steps_;
};

}  // namespace nv
