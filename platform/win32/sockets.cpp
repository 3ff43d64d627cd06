// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sockets.h"

#include <winsock2.h>

namespace nv {

std::string ReadRestAndClose(NativeSocket socket, int wait_ms, std::size_t limit) {
  const auto handle = static_cast<SOCKET>(socket);
  std::string rest;
  WSAPOLLFD ready{handle, POLLRDNORM, 0};
  if (::WSAPoll(&ready, 1, wait_ms) > 0 && (ready.revents & POLLRDNORM) != 0) {
    // The library's sockets do not block: recv ends when nothing more is there.
    char buffer[1024];
    while (rest.size() < limit) {
      const int got = ::recv(handle, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      rest.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::closesocket(handle);
  return rest.substr(0, limit);
}

void ShutDownSocket(NativeSocket socket) { ::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

}  // namespace nv
