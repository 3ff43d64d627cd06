// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "jobs/job_services.h"
#include "jobs/job_window.h"
#include "jobs/name_stamp.h"
#include "platform/date_time.h"

namespace nv {

// Steps that every backup job takes the same way.

// Ends every running Skype ("skype.exe"), then pauses 150 ms so its files are let go.
void EndSkype(JobServices& services);

// The stamp of `moment` as OstatniBackup makes it, and lData showing the moment; lData keeps
// its text when there was no backup yet.
std::string OstatniBackup(const NameStamp& stamp, JobWindow& window, DateTime moment);

// The progress window, when there is one and the main window is visible: every update of it is
// made only then, so a job running from the tray touches no window.
ProgressDisplay* VisibleProgress(JobWindow& window);

}  // namespace nv
