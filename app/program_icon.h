// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

namespace nv {

// The program's own icon (the one installed into the icon theme), in every size the program's
// resources hold, for the window, the progress window and the tray.
QIcon ProgramIcon();

}  // namespace nv
