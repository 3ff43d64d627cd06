// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string_view>

#include "platform/platform.h"
#include "platform/result.h"

namespace nv::win32 {

// The key `path` ("\" between components, any letter case) below `root` of the current user's
// registry hive (HKEY_CURRENT_USER when `root` is empty, else the key `root` below it, which
// tests use to keep to a key of their own). Without `create` a missing key gives a null pointer.
// Values are read and written through RegQueryValueExW/RegSetValueExW with their own types;
// texts are UTF-8 here and UTF-16 in the registry.
Result<std::unique_ptr<RegistryKey>> OpenUserRegistryKey(std::string_view root,
                                                         std::string_view path, bool create);

// Removes the key `path` below HKEY_CURRENT_USER with everything below it; no error when it
// does not exist.
Result<void> DeleteUserRegistryTree(std::string_view path);

}  // namespace nv::win32
