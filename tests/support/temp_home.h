// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nv::test {

// A temporary folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `content` to a file below the folder, creating its parent folders.
  std::filesystem::path WriteFile(const std::string& relative, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

// A temporary home folder for the current process: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_STATE_HOME and NESTORVAULT_REGISTRY point into it while the object lives, and are restored
// afterwards. On Windows USERPROFILE points there too, and HKEY_CURRENT_USER is a fresh key of the
// process's own meanwhile.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& home() const { return dir_.path(); }
  // The registry file that the POSIX platform uses while this home is in force.
  std::filesystem::path registry_file() const;
  std::filesystem::path WriteFile(const std::string& relative, const std::string& content) const {
    return dir_.WriteFile(relative, content);
  }

 private:
  void Set(const char* name, const std::string& value);

  TempDir dir_;
  std::map<std::string, std::optional<std::string>> saved_;
  std::string registry_key_;  // Windows: the key that stands for HKEY_CURRENT_USER
};

// The names of the entries of `folder`, sorted.
std::vector<std::string> SortedNames(const std::filesystem::path& folder);

}  // namespace nv::test
