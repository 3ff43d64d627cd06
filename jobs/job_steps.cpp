// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/job_steps.h"

#include "skype/process_control.h"

namespace nv {

void EndSkype(JobServices& services) {
  TerminateByExeName(services.platform, kSkypeExeName);
  services.clock.Sleep(150);
}

std::string OstatniBackup(const NameStamp& stamp, JobWindow& window, DateTime moment) {
  BackupStamp made = stamp.OstatniBackup(moment);
  if (made.display) window.ShowLastBackup(*made.display);
  return std::move(made.stamp);
}

ProgressDisplay* VisibleProgress(JobWindow& window) {
  return window.IsVisible() ? window.Progress() : nullptr;
}

}  // namespace nv
