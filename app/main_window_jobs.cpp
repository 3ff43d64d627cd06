// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_window_jobs.h"

#include <utility>

#include <QLabel>
#include <QTimer>

#include "app/main_window.h"
#include "app/text_bytes.h"
#include "app/tray_icon.h"
#include "jobs/ftp_job_window.h"
#include "jobs/program_core.h"

namespace nv {

MainWindowJobs::MainWindowJobs(TForm1& form, ProgramCore& core, std::function<void()> show_accounts)
    : form_(form), core_(core), show_accounts_(std::move(show_accounts)) {}

MainWindowJobs::~MainWindowJobs() = default;

bool MainWindowJobs::IsVisible() { return form_.isVisible(); }

void MainWindowJobs::SetEnabled(bool enabled) { form_.setEnabled(enabled); }

void MainWindowJobs::SetTimerEnabled(bool enabled) {
  if (!enabled) {
    form_.Timer1->stop();
  } else if (!form_.Timer1->isActive()) {
    form_.Timer1->start();
  }
}

void MainWindowJobs::ShowLastBackup(const std::string& display) {
  form_.lData->setText(ShownText(display));
}

void MainWindowJobs::AccountsChanged() {
  if (show_accounts_) show_accounts_();
}

void MainWindowJobs::ShowWindow() {
  form_.show();
  form_.raise();
  form_.activateWindow();
}

void MainWindowJobs::SetScheduleStatus(const std::string& status) {
  QString tip = QStringLiteral("Nestorvault");
  if (!status.empty()) tip += QLatin1Char('\n') + ShownText(status);
  form_.Tray->SetTip(tip);
}

ProgressDisplay& MainWindowJobs::CreateProgress() {
  progress_.reset();
  form3_ = std::make_unique<TForm3>(&form_, [this] { core_.AbortTransfer(); });
  progress_ = std::make_unique<ProgressWindowDisplay>(*form3_);
  return *progress_;
}

ProgressDisplay* MainWindowJobs::Progress() { return progress_.get(); }

void MainWindowJobs::FreeProgress() {
  progress_.reset();
  form3_.reset();
}

}  // namespace nv
