// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/form1_job_window.h"

#include <utility>

#include <QLabel>
#include <QTimer>

#include "app/uForm1.h"

namespace nv {

Form1JobWindow::Form1JobWindow(TForm1& form, std::function<void()> show_accounts)
    : form_(form), show_accounts_(std::move(show_accounts)) {}

Form1JobWindow::~Form1JobWindow() = default;

bool Form1JobWindow::IsVisible() { return form_.isVisible(); }

void Form1JobWindow::SetEnabled(bool enabled) { form_.setEnabled(enabled); }

void Form1JobWindow::SetTimerEnabled(bool enabled) {
  if (!enabled) {
    form_.Timer1->stop();
  } else if (!form_.Timer1->isActive()) {
    form_.Timer1->start();
  }
}

void Form1JobWindow::ShowLastBackup(const std::string& display) {
  form_.lData->setText(QString::fromLocal8Bit(display));
}

void Form1JobWindow::AccountsChanged() {
  if (show_accounts_) show_accounts_();
}

std::int32_t Form1JobWindow::ExpectedSize() { return form_.ExpectedSize; }

void Form1JobWindow::SetExpectedSize(std::int32_t bytes) { form_.ExpectedSize = bytes; }

bool Form1JobWindow::AbortRequested() { return form_.AbortRequested; }

void Form1JobWindow::SetAbortRequested(bool requested) { form_.AbortRequested = requested; }

ProgressDisplay& Form1JobWindow::CreateProgress() {
  progress_ = std::make_unique<Form3Progress>(form_.CreateForm3());
  return *progress_;
}

ProgressDisplay* Form1JobWindow::Progress() { return form_.Form3 ? progress_.get() : nullptr; }

void Form1JobWindow::FreeProgress() {
  progress_.reset();
  form_.Form3.reset();
}

}  // namespace nv
