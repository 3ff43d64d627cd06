// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/user_folders.h"

namespace nv::posix {

namespace {

// Works out the user's folders and the program's own paths from environment variables, with the
// password database and /proc/self/exe as the other sources. An unset variable and an empty one
// look alike to the callers, since both arrive as an empty string. Nothing is cached: each call
// reads its variables anew. The configuration, data and state folders all come from one helper
// that falls back to a path below the home folder.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// XDG base folders count only when absolute; a relative one is ignored as the standard says.
std::string XdgFolder(const char* name, const char* fallback_below_home) {
  const std::string value = Environment(name);
  if (!value.empty() && value.front() == '/') return value;
  return HomeFolder() + fallback_below_home;
}

}  // namespace

std::string HomeFolder() {
  std::string home = Environment("HOME");
  if (home.empty()) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A zero return does not yet mean an entry exists: for an unknown uid the call can succeed and
    // leave `found` null.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
      home = found->pw_dir;
    }
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

std::string ConfigHome() { return XdgFolder("XDG_CONFIG_HOME", "/.config"); }

std::string DataHome() { return XdgFolder("XDG_DATA_HOME", "/.local/share"); }

std::string StateHome() { return XdgFolder("XDG_STATE_HOME", "/.local/state"); }

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    // readlink cuts a long path without an error and adds no terminating null. A result that fills
    // the buffer may be cut, so the buffer doubles (4096, then 8192) until there is room to spare.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string RegistryFilePath() {
  const std::string chosen = Environment("NESTORVAULT_REGISTRY");
  if (!chosen.empty()) return chosen;
  return ConfigHome() + "/Nestorvault/user.reg";
}

}  // namespace nv::posix

namespace nv {

std::string DefaultProgramFolder() { return posix::DataHome() + "/Nestorvault/"; }

std::string UserHomeFolder() { return posix::HomeFolder(); }

}  // namespace nv
