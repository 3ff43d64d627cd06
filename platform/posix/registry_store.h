// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/result.h"

namespace nv::posix {

// Opens the key `path` (below HKEY_CURRENT_USER, "\" between components, any letter case) of
// the registry file `file`. A missing file is an empty registry. Without `create` a missing key
// gives a null pointer; with it, the key is added and the file written. A file that cannot be
// parsed is an error naming the file and the line, and it is never written over.
// Every read of the returned key reads the file again; every write replaces it atomically with
// mode 0600, so other writers' values are kept.
Result<std::unique_ptr<RegistryKey>> OpenRegistryFileKey(const std::string& file,
                                                         std::string_view path, bool create);

}  // namespace nv::posix
