// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/archive_events.h"

namespace nv {

// The error box is shown also when the main window is hidden; only the hiding of the progress
// window depends on visibility. That comes first, so the box does not compete with it.
void ReportArchiveError(JobWindow& window, Dialogs& dialogs, int /*error*/,
                        const std::string& err_string) {
  if (window.IsVisible()) {
    if (ProgressDisplay* progress = window.Progress()) progress->Hide();
  }
  dialogs.Error(err_string);
}

void ReportArchiveProgress(JobWindow& window, const std::string& /*filename*/, TPercentage percent,
                           bool& /*Continue*/) {
  if (!window.IsVisible()) return;
  if (ProgressDisplay* progress = window.Progress()) progress->SetPercent(percent);
}

// Both handlers capture the window and dialogs by reference and stay bound after this returns.
// Assigning them replaces handlers set earlier.
void PrepareArchiveComponent(TBackupFile& archive, JobWindow& window, Dialogs& dialogs) {
  archive.SetRestoreFullPath(true);
  archive.OnError = [&window, &dialogs](TBackupFile&, int error, const std::string& text) {
    ReportArchiveError(window, dialogs, error, text);
  };
  archive.OnProgress = [&window](TBackupFile&, const std::string& filename, TPercentage percent,
                                 bool& Continue) {
    ReportArchiveProgress(window, filename, percent, Continue);
  };
}

}  // namespace nv
