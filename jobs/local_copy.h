// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>

#include "platform/file_system.h"

namespace nv {

// A file that a job makes in the program's folder only to move it to or from the server: it is
// removed when the object goes, however the job leaves it, unless it was released.
class LocalCopy {
 public:
  explicit LocalCopy(std::string path) : path_(std::move(path)) {}
  ~LocalCopy() { Remove(); }
  LocalCopy(const LocalCopy&) = delete;
  LocalCopy& operator=(const LocalCopy&) = delete;

  const std::string& path() const { return path_; }
  // Removes the file if it exists; a file that cannot be removed stays.
  void Remove() {
    if (!path_.empty() && PathExists(path_)) (void)RemoveFile(path_);
  }

 private:
  std::string path_;
};

}  // namespace nv
