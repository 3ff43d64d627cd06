// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_window_jobs.h"

#include <utility>

#include <QLabel>
#include <QTimer>

#include "app/text_bytes.h"
#include "app/tray_icon.h"

namespace nv {

// Passes what a job asks of the main window on to the widgets held by reference in Parts, and
// keeps the progress window together with the display object built on it. CreateProgress makes the
// pair anew, Progress gives the display or null, and FreeProgress ends both. The display refers to
// the window, so it must go first.
MainWindowJobs::MainWindowJobs(Parts parts) : parts_(std::move(parts)) {}

MainWindowJobs::~MainWindowJobs() = default;

bool MainWindowJobs::IsVisible() { return parts_.form.isVisible(); }

void MainWindowJobs::SetEnabled(bool enabled) { parts_.form.setEnabled(enabled); }

void MainWindowJobs::SetTimerEnabled(bool enabled) {
  if (!enabled) {
    parts_.timer.stop();
  } else if (!parts_.timer.isActive()) {
    // Starting a running QTimer begins its interval again, so a repeated enable leaves the current
    // wait alone.
    parts_.timer.start();
  }
}

void MainWindowJobs::ShowLastBackup(const std::string& display) {
  parts_.last_backup.setText(ShownText(display));
}

void MainWindowJobs::AccountsChanged() {
  if (parts_.show_accounts) parts_.show_accounts();
}

void MainWindowJobs::ShowWindow() {
  parts_.form.show();
  parts_.form.raise();
  parts_.form.activateWindow();
}

void MainWindowJobs::SetScheduleStatus(const std::string& status) {
  QString tip = QStringLiteral("Nestorvault");
  if (!status.empty()) tip += QLatin1Char('\n') + ShownText(status);
  parts_.tray.SetTip(tip);
}

void MainWindowJobs::Notify(const std::string& text, bool failure) {
  parts_.tray.ShowMessage(ShownText(text), failure);
}

ProgressDisplay& MainWindowJobs::CreateProgress() {
  // The old display goes before the next assignment destroys the window it refers to.
  progress_.reset();
  form3_ = std::make_unique<TForm3>(&parts_.form, parts_.abort);
  progress_ = std::make_unique<ProgressWindowDisplay>(*form3_);
  return *progress_;
}

ProgressDisplay* MainWindowJobs::Progress() { return progress_.get(); }

void MainWindowJobs::FreeProgress() {
  progress_.reset();
  form3_.reset();
}

}  // namespace nv
