// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace nv {

// The abbreviated name of `month` (1..12) in the user's locale (LC_TIME of the environment,
// whatever the program set with setlocale; the C locale's on failure); empty for another number.
std::string LocaleMonthAbbreviation(int month);

}  // namespace nv
