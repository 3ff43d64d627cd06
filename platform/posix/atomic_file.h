// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace nv::posix {

// Replaces the file `path` with `content` in one step: a temporary file in the same folder is
// written, flushed to disk and renamed over it, so a crash or a full disk leaves either the old
// or the new file. Missing parent folders are created. A symbolic link at `path` is followed, so
// the file it points to is replaced, not the link. Temporary files of `path` that earlier writes
// left when they were killed (named as mkstemp names "<file>.XXXXXX", owned by this user, not
// locked by their writer and unchanged for some seconds) are removed first; nothing else is.
Result<void> WriteFileAtomically(const std::string& path, std::string_view content, mode_t mode);

// The whole content of the file `path`. No value (and no error) when it does not exist.
Result<std::optional<std::string>> ReadWholeFile(const std::string& path);

}  // namespace nv::posix
