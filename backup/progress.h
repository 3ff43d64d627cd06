// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace nv {

// 0..100.
using TPercentage = std::uint8_t;

// `done` of `total` as a whole percentage, halves rounded to even, kept within 0..100 when the
// files changed size after they were counted; a total of 0 or less is 100.
TPercentage ProgressPercent(std::int64_t done, std::int64_t total);

}  // namespace nv
