#include "snapshot/SocketWriters.h"

#include <gmock/gmock.h>
#include <sys/resource.h>

#include <csignal>
#include <future>

#include "platform/SnapshotWriter.h"
#include "support/LogCapture.h"
#include "support/ScopedOptions.h"
#include "support/SocketPair.h"

namespace {

// Answers the bytes that must arrive.
std::string writeNumbers(AbstractWriter& writer, int count, int first = 0) {
  std::string bytes;
  for (int number = first; number < first + count; number++) {
    writer.writeInt(number);
    bytes.append(reinterpret_cast<const char*>(&number), sizeof number);
  }
  return bytes;
}

class SocketWritersTest : public testing::Test {
 protected:
  LogCapture log;
  TempDirectory temp;
  ScopedOptions options{concat("_request_buf_size=4096,tmpdir=", temp.path().c_str())};
  SocketPair sockets;
};

TEST_F(SocketWritersTest, ThePlainWriterSendsEachFullBuffer) {
  std::string expected;
  {
    SocketWriter writer(sockets.sender(), 10);
    expected = writeNumbers(writer, 3);
    EXPECT_EQ(sockets.receiveAvailable(), expected.substr(0, 8));
  }
  EXPECT_EQ(sockets.receiveAvailable(), expected.substr(8));
}

TEST_F(SocketWritersTest, InterleavedStreamsOfAnySizeAreHeldBackAndArriveWhole) {
  for (const int count : {0, 1023, 1024, 500'000}) {
    const SocketPair firstSockets, secondSockets;
    auto received = std::async([&] { return firstSockets.receiveToEnd(); });
    std::string secondBytes;
    {
      FileBackedSocketWriter first(firstSockets.sender()), second(secondSockets.sender());
      const std::string firstBytes = writeNumbers(first, count);
      secondBytes = writeNumbers(second, 2000, 7);
      EXPECT_EQ(secondSockets.receiveAvailable(), "");
      EXPECT_TRUE(filesIn(temp.path()).empty());

      EXPECT_TRUE(first.finish().isEmpty());
      firstSockets.endSending();
      EXPECT_TRUE(received.get() == firstBytes) << count;
    }
    EXPECT_TRUE(secondSockets.receiveAvailable() == secondBytes);
  }
}

TEST_F(SocketWritersTest, NothingIsSentAfterTheSpillFileFailed) {
  FileBackedSocketWriter writer(sockets.sender());
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  const rlimit small{5000, before.rlim_max};
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  writeNumbers(writer, 3000);
  setrlimit(RLIMIT_FSIZE, &before);
  writeNumbers(writer, 3000);

  EXPECT_STREQ(writer.finish().c_str(), getWriteErrorText(EFBIG).c_str());
  EXPECT_EQ(sockets.receiveAvailable(), "");
  EXPECT_THAT(log.text(), testing::HasSubstr("F_B_S_W: error: "));
}

TEST_F(SocketWritersTest, APeerThatHungUpIsAnErrorAndNoSignal) {
  sockets.hangUp();
  FileBackedSocketWriter writer(sockets.sender());
  writer.writeInt(1);
  EXPECT_STREQ(writer.finish().c_str(), getWriteErrorText(EPIPE).c_str());
}

}  // namespace
