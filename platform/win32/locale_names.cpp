// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/locale_names.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace nv {

// Gives the short month name of the user's locale in UTF-8, or the English one when the system
// supplies none; a month outside 1 to 12 gives an empty string.
std::string LocaleMonthAbbreviation(int month) {
  if (month < 1 || month > 12) return {};
  wchar_t name[80] = {};
  // The constants are consecutive: month 3 gives LOCALE_SABBREVMONTHNAME1 + 2.
  const LCTYPE kind = static_cast<LCTYPE>(LOCALE_SABBREVMONTHNAME1 + (month - 1));
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, kind, name, 80) == 0) {
    static constexpr const char* kEnglish[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return kEnglish[month - 1];
  }
  return win32::Utf8(name);
}

}  // namespace nv
