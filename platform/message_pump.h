// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace nv {

// Lets the user interface handle its pending events at the places where long work would otherwise
// freeze it. The GUI installs QCoreApplication::processEvents; elsewhere it does nothing.
using MessagePump = std::function<void()>;

}  // namespace nv
