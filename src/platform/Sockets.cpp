#include "platform/Sockets.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace {

bool awaitRoom(int socket, int limitMs) {
  pollfd request{socket, POLLOUT, 0};
  const int ready = poll(&request, 1, limitMs);
  if (ready == 0) {
    errno = ETIMEDOUT;
  }
  return ready > 0 || errno == EINTR;
}

}  // namespace

bool sendFully(int socket, const void* data, size_t size, int idleLimitMs) {
  const auto* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t sent = send(socket, next, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) {
      next += sent;
      size -= sent;
    } else if (errno != EINTR && (errno != EAGAIN || !awaitRoom(socket, idleLimitMs))) {
      return false;
    }
  }
  return true;
}
