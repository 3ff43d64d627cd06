// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

namespace nv::test {

// A control of a window by its name; the window keeps its controls to itself.
template <typename T>
T* Child(const QObject& window, const char* name) {
  return window.findChild<T*>(QString::fromLatin1(name));
}

}  // namespace nv::test
