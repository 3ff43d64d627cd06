// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace nv {

// A connected socket of a network library, as it names it (a descriptor, or a Windows SOCKET).
using NativeSocket = std::intptr_t;

// What the peer sent on `socket` that was not read yet, at most `limit` bytes, waiting at most
// `wait_ms` for the first of them; then closes the socket. For a library that hands the closing
// of its sockets to the program: the last words of a server that is being hung up on.
std::string ReadRestAndClose(NativeSocket socket, int wait_ms, std::size_t limit);

// Ends both directions of `socket` now and leaves it open: every read and write of its library
// on it fails from then on, and the library still closes it as it always does.
void ShutDownSocket(NativeSocket socket);

}  // namespace nv
