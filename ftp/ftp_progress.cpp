// SPDX-License-Identifier: GPL-3.0-or-later
#include "ftp/ftp_progress.h"

#include <utility>

namespace nv {

namespace {

// Passes transfer events on to the byte bar while both windows are visible and drops them
// otherwise. The begin event sets the bar's range; each later event moves the bar, then runs the
// pump.
bool ShowsProgress(FtpProgressView& view) {
  return view.MainWindowVisible() && view.ProgressWindowVisible();
}

}  // namespace

void FTPWorkBegin(FtpProgressView& view, std::int32_t work_count_max) {
  if (!ShowsProgress(view)) return;
  view.SetByteBarPosition(0);
  const std::int32_t expected = view.ExpectedSize();
  // A known size wins: with 5000 expected, a begin event of 0 still gives a maximum of 5000.
  view.SetByteBarMax(expected != -1 ? expected : work_count_max);
}

void FTPWork(FtpProgressView& view, const MessagePump& pump, std::int32_t work_count) {
  if (!ShowsProgress(view)) return;
  view.SetByteBarPosition(work_count);
  if (pump) pump();
}

FtpWorkEvents FtpProgressEvents(FtpProgressView& view, MessagePump pump) {
  FtpWorkEvents events;
  // The view is held by reference, the pump by value inside the handler.
  events.work_begin = [&view](std::int32_t work_count_max) { FTPWorkBegin(view, work_count_max); };
  events.work = [&view, pump = std::move(pump)](std::int32_t work_count) {
    FTPWork(view, pump, work_count);
  };
  return events;
}

}  // namespace nv
