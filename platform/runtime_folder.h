// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "platform/result.h"

namespace nv {

// What the program's one-instance-per-profile service needs from the system.

// What tells one profile's settings from another's: the absolute path of the settings store
// (on POSIX the registry file, links in its existing folders resolved).
std::string SettingsStoreIdentity();

// A folder for the user's local sockets that nobody else can reach: $XDG_RUNTIME_DIR when it
// is set and private (CheckPrivateFolder), else `fallback_parent` + "/nestorvault-runtime-" +
// the user's id, made when missing. An error saying why when that is not private either:
// someone else holds its name, and no socket of ours belongs there.
Result<std::string> PrivateRuntimeFolder(const std::string& fallback_parent);
// The same with the program's folder in the user's state folder as the fallback parent (on
// POSIX $XDG_STATE_HOME/Nestorvault, made private when missing): a place below the user's own
// home, which nobody else can take first as they could a name in /tmp.
Result<std::string> PrivateRuntimeFolder();

// A folder, not a link, owned by the effective user, with mode 0700; else an error saying why.
Result<void> CheckPrivateFolder(const std::string& path);

// Whether `path` is a local socket, not a link, owned by the effective user. (On Windows local
// sockets are named pipes, which cannot be looked at before connecting: true, and
// PeerIsSameUser decides.)
bool IsOwnSocket(const std::string& path);

// Whether the process at the other end of the connected local socket `descriptor` runs as the
// effective user (for a server, as it was when it began listening). On Windows, for the server's
// end of a pipe made so that only its user may open it, always true.
bool PeerIsSameUser(std::intptr_t descriptor);

}  // namespace nv
