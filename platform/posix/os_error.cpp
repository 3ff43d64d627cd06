// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/os_error.h"

#include <errno.h>
#include <string.h>

#include "platform/os_error.h"

namespace nv {

namespace posix {

std::string OsErrorMessage(std::string_view what, int error_number) {
  char buffer[256] = {};
  // The GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  std::string message(what);
  message += ": ";
  message += text != nullptr ? text : "unknown error";
  return message;
}

}  // namespace posix

Error OsError(std::string_view what, const std::string& path, OsErrorCode code) {
  return MakeError(posix::OsErrorMessage(std::string(what) + " " + path, code));
}

OsErrorCode OsErrorCodeOf(SystemError error) {
  switch (error) {
    case SystemError::kNoSpace:
      return ENOSPC;
    case SystemError::kAccessDenied:
      return EACCES;
    case SystemError::kNotFound:
      return ENOENT;
    case SystemError::kInputOutput:
      break;
  }
  return EIO;
}

}  // namespace nv
