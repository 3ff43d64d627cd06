// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program_icon.h"

namespace nv {

QIcon ProgramIcon() {
  // Pictures drawn for each size rather than the SVG: Qt reads SVG only through a plugin that
  // may be missing, and small sizes are sharper rendered ahead.
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/nestorvault-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace nv
