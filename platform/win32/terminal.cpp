// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace nv {

// Answers questions about the console through the process's standard handles and reads one line
// without echo. GetConsoleMode succeeds only on a console handle, so a stream redirected to a file
// or pipe counts as no terminal.
bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
}

bool StandardInputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != FALSE;
}

std::optional<std::string> ReadHiddenLine(std::string_view prompt) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD shown = 0;
  if (!GetConsoleMode(input, &shown)) return std::nullopt;
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  const std::wstring wide_prompt = win32::Wide(prompt);
  DWORD written = 0;
  WriteConsoleW(error, wide_prompt.data(), static_cast<DWORD>(wide_prompt.size()), &written,
                nullptr);
  // Line input is forced on so that the console handles backspace before the loop sees a
  // character. The mode saved in `shown` is put back after the loop.
  SetConsoleMode(input, (shown & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
  std::wstring line;
  bool ended = false;
  for (wchar_t c = 0;;) {
    DWORD got = 0;
    if (!ReadConsoleW(input, &c, 1, &got, nullptr) || got == 0) break;
    if (c == L'\n') {
      ended = true;
      break;
    }
    if (c != L'\r') line.push_back(c);
  }
  SetConsoleMode(input, shown);
  WriteConsoleW(error, L"\r\n", 2, &written, nullptr);
  // A line cut off before its newline is dropped; a bare Enter gives an empty string.
  if (!ended) return std::nullopt;
  return win32::Utf8(line);
}

int StandardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  // Both edges are inclusive: Left 0 and Right 119 give 120.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace nv
