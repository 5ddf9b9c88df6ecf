/*
 * Checks which percentages reach the other end of a socket, and that a full or closed socket does
 * no harm to the sender.
 */
#include "platform/Progress.h"

#include <gtest/gtest.h>

#include "foundation/Logger.h"
#include "platform/Sockets.h"
#include "support/SocketPair.h"

namespace {

std::string messageOf(char percent) {
  // The length is given because the text contains zero bytes. With the percentage, a message has
  // 16 bytes.
  return std::string("\0\0\0\0\x07\x5B\xCD\x15\0\1\x88\xF8\0\0\0", 15) + percent;
}

TEST(Progress, SendsEachRisingPercentageOnce) {
  const SocketPair sockets;
  Progress progress(sockets.sender());
  for (const int percent : {0, 1, 42, 42, 3, 99}) progress.updateProgress(percent);
  EXPECT_THROW(progress.updateProgress(100), ZFXRuntimeException);
  EXPECT_EQ(sockets.receiveAvailable(), messageOf(1) + messageOf(42) + messageOf(99));
}

TEST(Progress, NeitherWaitsForAFullSocketNorDiesOfABrokenOne) {
  const SocketPair sockets;
  const std::string flood(16 << 20, 'x');
  EXPECT_FALSE(sendFully(sockets.sender(), flood.data(), flood.size(), 1));
  EXPECT_EQ(errno, ETIMEDOUT);

  Progress progress(sockets.sender());
  // The flood has filled the socket, so this message is dropped without waiting.
  progress.updateProgress(1);
  EXPECT_EQ(sockets.receiveAvailable().find_first_not_of('x'), std::string::npos);
  progress.updateProgress(2);
  EXPECT_EQ(sockets.receiveAvailable(), messageOf(2));
  sockets.hangUp();
  // The test passes by getting through this call.
  progress.updateProgress(3);
}

}  // namespace
