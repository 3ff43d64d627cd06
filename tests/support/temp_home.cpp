// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/temp_home.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace nv::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "nvtest-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path TempDir::WriteFile(const std::string& relative, const std::string& content) const {
  const fs::path file = path_ / relative;
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

TempHome::TempHome() {
  Set("HOME", dir_.path().string());
  Set("XDG_CONFIG_HOME", (dir_.path() / ".config").string());
  Set("XDG_DATA_HOME", (dir_.path() / ".local/share").string());
  Set("NESTORVAULT_REGISTRY", registry_file().string());
}

TempHome::~TempHome() {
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
  if (!saved_.contains(name)) {
    const char* old = std::getenv(name);
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  setenv(name, value.c_str(), 1);
}

}  // namespace nv::test
