// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/ftp_job_window.h"

#include <utility>

namespace nv {

// Carries a transfer's progress from the FTP client to the byte bar of the job's progress window.
// The binding hands the client events built on its own view and clears them in its destructor, so
// both the client and the window must outlive it.
bool JobWindowFtpProgress::MainWindowVisible() { return window_.IsVisible(); }

bool JobWindowFtpProgress::ProgressWindowVisible() {
  ProgressDisplay* progress = window_.Progress();
  return progress != nullptr && progress->IsVisible();
}

std::int32_t JobWindowFtpProgress::ExpectedSize() { return control_.expected_size; }

void JobWindowFtpProgress::SetByteBarMax(std::int32_t maximum) {
  // The progress window is looked up afresh on each call, because there may be none; the update is
  // then dropped.
  if (ProgressDisplay* progress = window_.Progress())
    progress->SetBarMax(maximum < 0 ? 0 : maximum);
}

void JobWindowFtpProgress::SetByteBarPosition(std::int32_t position) {
  if (ProgressDisplay* progress = window_.Progress()) progress->SetBarPosition(position);
}

FtpProgressBinding::FtpProgressBinding(FtpClient& client, JobWindow& window,
                                       const JobControl& control, MessagePump pump)
    : client_(client), view_(window, control) {
  client_.SetWorkEvents(FtpProgressEvents(view_, std::move(pump)));
}

FtpProgressBinding::~FtpProgressBinding() { client_.SetWorkEvents({}); }

void AbortFtpTransfer(FtpClient& client, JobControl& control) {
  client.Abort();
  control.abort_requested = true;
}

}  // namespace nv
