// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/other_user.h"

namespace nv::test {

// A tmpfs of `size` ("64k") mounted on an existing folder while the object lives: a full disk
// that costs nothing. Only root can mount one; mounted() tells whether it is there.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& folder, const std::string& size) : folder_(folder) {
    mounted_ = RunProgram({"mount", "-t", "tmpfs", "-o", "size=" + size + ",mode=0700", "tmpfs",
                           folder.string()}) == 0;
  }
  ~SmallDisk() {
    if (mounted_) (void)RunProgram({"umount", folder_.string()});
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
};

}  // namespace nv::test
