// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace nv::fuzz {

// A folder of the run's own, removed when the fuzzer exits.
inline const std::filesystem::path& RunFolder() {
  static char made[4096];  // outlives every object with a destructor, for the removal at exit
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "nvfuzz-XXXXXX").string();
    if (pattern.size() >= sizeof made || mkdtemp(pattern.data()) == nullptr) abort();
    std::memcpy(made, pattern.c_str(), pattern.size() + 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    return std::filesystem::path(pattern);
  }();
  return folder;
}

}  // namespace nv::fuzz
