// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/form1_job_window.h"

#include <utility>

#include <QLabel>
#include <QTimer>

#include "app/text_bytes.h"
#include "app/tray_icon.h"
#include "app/uForm1.h"
#include "jobs/ftp_job_window.h"
#include "jobs/program_core.h"

namespace nv {

// Carries out on the main form what a job asks of its window, and owns the progress window from
// CreateProgress until FreeProgress. The progress window's abort callback leads back to the core,
// while account changes go out through show_accounts_.
Form1JobWindow::Form1JobWindow(TForm1& form, ProgramCore& core, std::function<void()> show_accounts)
    : form_(form), core_(core), show_accounts_(std::move(show_accounts)) {}

Form1JobWindow::~Form1JobWindow() = default;

bool Form1JobWindow::IsVisible() { return form_.isVisible(); }

void Form1JobWindow::SetEnabled(bool enabled) { form_.setEnabled(enabled); }

void Form1JobWindow::SetTimerEnabled(bool enabled) {
  if (!enabled) {
    form_.Timer1->stop();
  } else if (!form_.Timer1->isActive()) {
    // Starting a timer that already runs would begin its interval again and delay the next tick.
    form_.Timer1->start();
  }
}

void Form1JobWindow::ShowLastBackup(const std::string& display) {
  form_.lData->setText(ShownText(display));
}

void Form1JobWindow::AccountsChanged() {
  // An empty std::function throws when called, so it is skipped.
  if (show_accounts_) show_accounts_();
}

void Form1JobWindow::ShowWindow() {
  form_.show();
  form_.raise();
  form_.activateWindow();
}

void Form1JobWindow::SetScheduleStatus(const std::string& status) {
  QString tip = QStringLiteral("Nestorvault");
  if (!status.empty()) tip += QLatin1Char('\n') + ShownText(status);
  form_.Tray->SetTip(tip);
}

ProgressDisplay& Form1JobWindow::CreateProgress() {
  // progress_ works on *form3_, so it goes before the window it uses is replaced.
  progress_.reset();
  form3_ = std::make_unique<TForm3>(&form_, [this] { core_.AbortTransfer(); });
  progress_ = std::make_unique<Form3Progress>(*form3_);
  return *progress_;
}

// Null before the first CreateProgress and after FreeProgress.
ProgressDisplay* Form1JobWindow::Progress() { return progress_.get(); }

void Form1JobWindow::FreeProgress() {
  progress_.reset();
  form3_.reset();
}

}  // namespace nv
