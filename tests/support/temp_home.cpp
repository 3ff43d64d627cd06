// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/temp_home.h"

#include <stdlib.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace nv::test {

namespace fs = std::filesystem;

#ifdef _WIN32
namespace {

// Gives a test its own folder and points the process's environment into it. TempDir creates a
// folder with an unused name and deletes it at the end; TempHome owns one, and passes each
// variable through Set, which remembers the previous value before replacing it. The TempHome
// destructor puts those values back, and only then is its dir_ member destroyed and the folder
// removed. The environment belongs to the whole process, so homes that overlap must end in reverse
// order of creation.
int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
// On Windows an empty value removes the variable from the C runtime's environment.
int unsetenv(const char* name) { return _putenv_s(name, ""); }

std::string RandomLetters() {
  static std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string letters;
  // The array's size counts the terminating zero, so one is subtracted: 37 - 1 leaves indexes 0 to
  // 35.
  for (int i = 0; i < 10; ++i) letters += kLetters[generator() % (sizeof kLetters - 1)];
  return letters;
}

}  // namespace

TempDir::TempDir() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = fs::temp_directory_path() / ("nvtest-" + RandomLetters());
    std::error_code error;
    // Gives false if the folder already exists, so a name taken by another test leads to a new
    // attempt instead of a shared folder.
    if (fs::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}
#else
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "nvtest-XXXXXX").string();
  // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and pattern
  // holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}
#endif

TempDir::~TempDir() {
  // Passing an error code keeps remove_all from throwing a filesystem error out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path TempDir::WriteFile(const std::string& relative, const std::string& content) const {
  const fs::path file = path_ / relative;
  fs::create_directories(file.parent_path());
  // Binary mode keeps line ends as given, also on Windows.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

TempHome::TempHome() {
  Set("HOME", dir_.path().string());
  Set("XDG_CONFIG_HOME", (dir_.path() / ".config").string());
  Set("XDG_DATA_HOME", (dir_.path() / ".local/share").string());
  Set("XDG_STATE_HOME", (dir_.path() / ".local/state").string());
  Set("NESTORVAULT_REGISTRY", registry_file().string());
#ifdef _WIN32
  // The profile, where the SFTP client reads .ssh\known_hosts.
  Set("USERPROFILE", dir_.path().string());
  // HKEY_CURRENT_USER of this process becomes a key of its own, so tests side by side and the
  // user's own settings never meet. The platform still goes through the real registry calls.
  registry_key_ = "Software\\Nestorvault tests\\" + dir_.path().filename().string();
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER,
                      std::wstring(registry_key_.begin(), registry_key_.end()).c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS ||
      RegOverridePredefKey(HKEY_CURRENT_USER, key) != ERROR_SUCCESS)
    throw std::runtime_error("cannot make a registry key for the test");
  RegCloseKey(key);
#endif
}

TempHome::~TempHome() {
#ifdef _WIN32
  // The override must go first: registry_key_ is a path below the user's real key, and would
  // otherwise be looked up inside the test's own key.
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegDeleteTreeW(HKEY_CURRENT_USER,
                 std::wstring(registry_key_.begin(), registry_key_.end()).c_str());
#endif
  for (const auto& [name, value] : saved_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

fs::path TempHome::registry_file() const { return dir_.path() / ".config/Nestorvault/user.reg"; }

void TempHome::Set(const char* name, const std::string& value) {
  // Only the first Set of a name saves the old value; a second one would otherwise save the
  // temporary value and restore that.
  if (!saved_.contains(name)) {
    const char* old = std::getenv(name);
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  setenv(name, value.c_str(), 1);
}

std::vector<std::string> SortedNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // The directory iterator promises no order, so sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace nv::test
