// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <windows.h>

#include "platform/file_system.h"

namespace nv::win32 {

// A file time (UTC) as a packed date-time in the local time of the system's time zone, with the
// daylight-saving rule of that date; and back.
DosDateTime DosFromFileTime(const FILETIME& utc);
FILETIME FileTimeFromDos(DosDateTime packed);

}  // namespace nv::win32
