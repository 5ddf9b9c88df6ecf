#include "platform/Progress.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/Logger.h"
#include "platform/Sockets.h"

namespace {

constexpr int MESSAGE_SIZE = 16;
constexpr int REMAINDER_TIME_LIMIT_MS = 5000;

}  // namespace

void Progress::updateProgressImpl(int percent) {
  if (myLogsPercents) {
    Logger::message(concat("snapshot progress: ", percent));
  }
  R_ASSERT(percent >= 1 && percent <= 99);
  if (mySocket == NO_SOCKET) {
    return;
  }

  // Big-endian: the long 123456789, the short 1, two fixed bytes, and the percentage as an int.
  unsigned char message[MESSAGE_SIZE] = {0, 0, 0, 0, 0x07, 0x5B, 0xCD, 0x15, 0, 1, 0x88, 0xF8};
  message[MESSAGE_SIZE - 1] = static_cast<unsigned char>(percent);

  const ssize_t sent = TEMP_FAILURE_RETRY(send(mySocket, message, MESSAGE_SIZE, MSG_NOSIGNAL | MSG_DONTWAIT));
  // A message that was begun must be finished, or the listener would misread every later one.
  if (sent > 0 && !sendFully(mySocket, message + sent, MESSAGE_SIZE - sent, REMAINDER_TIME_LIMIT_MS)) {
    mySocket = NO_SOCKET;
  }
}
