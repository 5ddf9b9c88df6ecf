#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

// Two connected stream sockets: the code under test sends on one, and the test reads the other.
class SocketPair {
 public:
  SocketPair() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, myEnds) != 0) throw std::runtime_error("socketpair");
  }

  ~SocketPair() {
    close(myEnds[0]);
    close(myEnds[1]);
  }

  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;

  int sender() const { return myEnds[0]; }
  void endSending() const { shutdown(myEnds[0], SHUT_WR); }
  void hangUp() const { shutdown(myEnds[1], SHUT_RDWR); }

  std::string receiveAvailable() const { return receive(MSG_DONTWAIT); }
  std::string receiveToEnd() const { return receive(0); }

 private:
  std::string receive(int flags) const {
    std::string bytes;
    char buffer[4096];
    for (ssize_t count; (count = recv(myEnds[1], buffer, sizeof buffer, flags)) > 0;) bytes.append(buffer, count);
    return bytes;
  }

  int myEnds[2];
};
