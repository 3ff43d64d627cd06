// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "ftp/ftp_client.h"
#include "platform/message_pump.h"

namespace nv {

// The byte bar of the progress window as the FTP transfer events drive it; the GUI implements
// it over the main window and its progress window.
class FtpProgressView {
 public:
  virtual ~FtpProgressView() = default;

  virtual bool MainWindowVisible() = 0;
  // A progress window exists and is visible.
  virtual bool ProgressWindowVisible() = 0;
  // ExpectedSize of the main window: the bytes of the running download, -1 for unknown.
  virtual std::int32_t ExpectedSize() = 0;
  // ProgressBar1.
  virtual void SetByteBarMax(std::int32_t maximum) = 0;
  virtual void SetByteBarPosition(std::int32_t position) = 0;
};

// OnWorkBegin: with the main window and the progress window visible, the bar starts at 0 and
// runs to ExpectedSize, or to `work_count_max` when that is -1. Otherwise nothing.
void FTPWorkBegin(FtpProgressView& view, std::int32_t work_count_max);
// OnWork: under the same condition the bar shows `work_count` and pending messages are handled
// (where a click on Abort is seen during a transfer). Otherwise nothing.
void FTPWork(FtpProgressView& view, const MessagePump& pump, std::int32_t work_count);

// The client's events bound to the two handlers. `view` must outlive the client's use of them.
FtpWorkEvents FtpProgressEvents(FtpProgressView& view, MessagePump pump);

}  // namespace nv
