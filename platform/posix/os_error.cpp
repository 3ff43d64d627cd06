// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/os_error.h"

#include <string.h>

namespace nv::posix {

std::string OsErrorMessage(std::string_view what, int error_number) {
  char buffer[256] = {};
  // The GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  std::string message(what);
  message += ": ";
  message += text != nullptr ? text : "unknown error";
  return message;
}

}  // namespace nv::posix
