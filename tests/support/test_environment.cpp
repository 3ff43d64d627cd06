// SPDX-License-Identifier: GPL-3.0-or-later
// Sets the variables that tests read, in every test program, whether CTest or a person runs it.
// A value already in the environment wins.
#include <stdlib.h>

namespace {

const bool kEnvironmentSet = [] {
  setenv("NV_SOURCE_DIR", NV_SOURCE_DIR, 0);
  setenv("NV_BINARY_DIR", NV_BINARY_DIR, 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return true;
}();

}  // namespace
