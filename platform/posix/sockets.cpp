// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sockets.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nv {

// Waits up to `wait_ms` for the first bytes, takes what has arrived without waiting again, and
// closes the socket in every case, so the caller must not use it afterwards. Blocks of up to 1,024
// bytes can overshoot, hence the final cut: with a limit of 1,500, two full blocks are trimmed
// from 2,048.
std::string ReadRestAndClose(NativeSocket socket, int wait_ms, std::size_t limit) {
  const int fd = static_cast<int>(socket);
  std::string rest;
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, wait_ms) > 0 && (ready.revents & POLLIN) != 0) {
    char buffer[1024];
    while (rest.size() < limit) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got <= 0) break;
      rest.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  return rest.substr(0, limit);
}

void ShutDownSocket(NativeSocket socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

}  // namespace nv
