// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win32/os_error.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace nv {

namespace win32 {

// Turns Win32 error codes into readable messages and maps portable error kinds to such codes.
// OsError joins the operation and the path with a space and leaves the wording to OsErrorMessage,
// which asks the system for its English text. OsErrorCodeOf yields a code of the kind that OsError
// takes.
std::string OsErrorMessage(std::string_view what, unsigned long error_code) {
  wchar_t* text = nullptr;
  // The system allocates the text and stores its address in `text`, hence the cast and the
  // LocalFree after copying. Inserts such as %1 stay as they are, since no arguments are passed.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error_code, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring system_text = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
  if (text != nullptr) LocalFree(text);
  // The system's messages end with a full stop and a line break.
  while (!system_text.empty() && (system_text.back() == L'\n' || system_text.back() == L'\r' ||
                                  system_text.back() == L' ' || system_text.back() == L'.'))
    system_text.pop_back();
  std::string message(what);
  message += ": ";
  // Without a system text the number is shown, as in "<what>: error 5".
  message += system_text.empty() ? "error " + std::to_string(error_code) : Utf8(system_text);
  return message;
}

}  // namespace win32

Error OsError(std::string_view what, const std::string& path, OsErrorCode code) {
  return MakeError(win32::OsErrorMessage(std::string(what) + " " + path, code));
}

OsErrorCode OsErrorCodeOf(SystemError error) {
  switch (error) {
    case SystemError::kNoSpace:
      return ERROR_DISK_FULL;
    case SystemError::kAccessDenied:
      return ERROR_ACCESS_DENIED;
    case SystemError::kNotFound:
      return ERROR_FILE_NOT_FOUND;
    case SystemError::kInputOutput:
      break;
  }
  return ERROR_IO_DEVICE;
}

}  // namespace nv
