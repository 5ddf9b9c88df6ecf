#include "platform/Sockets.h"

#include <netinet/in.h>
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

FileDescriptor listenOnLoopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  FileDescriptor server(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const bool isListening = server.isOpen() &&
                           bind(server.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                           listen(server.get(), 1) == 0;
  return isListening ? std::move(server) : FileDescriptor();
}
