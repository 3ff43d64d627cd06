// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system_file_system.h"

namespace nv {

FileSystem& FileSystem::System() {
  static SystemFileSystem files;
  return files;
}

}  // namespace nv
