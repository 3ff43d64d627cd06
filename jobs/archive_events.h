// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "backup/backup.h"
#include "jobs/job_window.h"
#include "platform/dialogs.h"

namespace nv {

// OnError of the archive component: when the main window is visible, hides the progress window
// if there is one; then shows `err_string` in an error box. (Once BackupFile1Error.)
void ReportArchiveError(JobWindow& window, Dialogs& dialogs, int error,
                        const std::string& err_string);

// OnProgress of the archive component: when the main window is visible and there is a progress
// window, moves its ProgressBar1 to `percent`. Never asks the component to stop. (Once
// BackupFile1Progress.)
void ReportArchiveProgress(JobWindow& window, const std::string& filename, TPercentage percent,
                           bool& Continue);

// Sets the component up as the main window keeps it for every job: RestoreFullPath on, OnError
// and OnProgress bound to the two handlers above; every other property at its default.
// REQUIRES: `window` and `dialogs` outlive the component's use.
void PrepareArchiveComponent(TBackupFile& archive, JobWindow& window, Dialogs& dialogs);

}  // namespace nv
