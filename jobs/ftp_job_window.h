// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "ftp/ftp_client.h"
#include "ftp/ftp_progress.h"
#include "jobs/job.h"
#include "jobs/job_window.h"
#include "platform/message_pump.h"

namespace nv {

// The byte bar of the FTP transfer events on the main window and its progress window.
class JobWindowFtpProgress final : public FtpProgressView {
 public:
  JobWindowFtpProgress(JobWindow& window, const JobControl& control)
      : window_(window), control_(control) {}

  bool MainWindowVisible() override;
  bool ProgressWindowVisible() override;
  std::int32_t ExpectedSize() override;
  // A maximum below 0 (a size past 2 GiB taken as a 32-bit value) leaves the bar without scale.
  void SetByteBarMax(std::int32_t maximum) override;
  void SetByteBarPosition(std::int32_t position) override;

 private:
  JobWindow& window_;
  const JobControl& control_;
};

// Binds the client's transfer events to a window's byte bar for one job, and unbinds them when
// the job ends, so the client never calls into a job that is gone.
class FtpProgressBinding {
 public:
  FtpProgressBinding(FtpClient& client, JobWindow& window, const JobControl& control,
                     MessagePump pump);
  ~FtpProgressBinding();
  FtpProgressBinding(const FtpProgressBinding&) = delete;
  FtpProgressBinding& operator=(const FtpProgressBinding&) = delete;

 private:
  FtpClient& client_;
  JobWindowFtpProgress view_;
};

// The Abort button of the progress window: stops the transfer in progress, then raises the
// abort request, which the running job reads when its call has come back.
void AbortFtpTransfer(FtpClient& client, JobControl& control);

}  // namespace nv
