// SPDX-License-Identifier: GPL-3.0-or-later
// Sets the variables that tests read, in every test program, whether CTest or a person runs it.
// A value already in the environment wins.
#include <stdlib.h>

#include <string>

namespace {

#ifdef _WIN32
// The C runtime's environment, which getenv reads.
int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name) != nullptr) return 0;
  return _putenv_s(name, value);
}
#endif

const bool kEnvironmentSet = [] {
  setenv("NV_SOURCE_DIR", NV_SOURCE_DIR, 0);
  setenv("NV_BINARY_DIR", NV_BINARY_DIR, 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
#ifdef _WIN32
  // Qt's offscreen windows read fonts with FreeType from a folder; without one every text is
  // drawn as boxes and measured wrongly.
  if (const char* windows = getenv("WINDIR"); windows != nullptr)
    setenv("QT_QPA_FONTDIR", (std::string(windows) + "\\Fonts").c_str(), 0);
#endif
  return true;
}();

}  // namespace
