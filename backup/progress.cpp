// SPDX-License-Identifier: GPL-3.0-or-later
#include "backup/progress.h"

#include <algorithm>
#include <cmath>

namespace nv {

TPercentage ProgressPercent(std::int64_t done, std::int64_t total) {
  if (total <= 0) return 100;
  // The default rounding mode rounds halves to even.
  const double percent =
      std::nearbyint(static_cast<double>(done) / static_cast<double>(total) * 100.0);
  return static_cast<TPercentage>(std::clamp(percent, 0.0, 100.0));
}

}  // namespace nv
