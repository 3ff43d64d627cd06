// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win32/shell.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/win32/wide.h"

namespace nv::win32 {

// Hands a non-empty target to the shell and reports whether it was accepted.
bool ShellOpenVerb(const std::string& target) {
  if (target.empty()) return false;
  // The returned HINSTANCE is really a number: 33 gives true, an error code such as 2 gives false.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", Wide(target).c_str(), nullptr, nullptr, SW_SHOW));
  // Values above 32 mean success.
  return result > 32;
}

}  // namespace nv::win32
