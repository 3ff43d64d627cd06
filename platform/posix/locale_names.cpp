// SPDX-License-Identifier: GPL-3.0-or-later
#include <langinfo.h>
#include <locale.h>

#include "platform/locale_names.h"

namespace nv {

std::string LocaleMonthAbbreviation(int month) {
  static constexpr nl_item kItems[] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                       ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  if (month < 1 || month > 12) return {};
  // The environment's locale, not the process-wide one, which a library may have reset.
  locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0))
    locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return {};
  std::string name = nl_langinfo_l(kItems[month - 1], locale);
  freelocale(locale);
  return name;
}

}  // namespace nv
