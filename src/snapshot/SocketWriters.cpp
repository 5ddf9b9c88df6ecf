/*
 * Carries a stream to a socket in two ways. One writer sends each buffer as it fills; the other
 * spills full buffers to a temporary file and sends nothing until it is finished. Both empty the
 * buffer even after an error, so that the producer can run on to its end without noticing.
 */
#include "snapshot/SocketWriters.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "foundation/Logger.h"
#include "options/Options.h"
#include "platform/FileUtils.h"
#include "platform/ProcessInfo.h"
#include "platform/SnapshotWriter.h"
#include "platform/Sockets.h"

namespace {

int getRequestBufferSize() {
  constexpr int DEFAULT_SIZE = 4 << 20;
  const int size = ourOptions.getInternalInt("_request_buf_size", 0);
  return size > 0 ? size : DEFAULT_SIZE;
}

}  // namespace

void SocketWriter::flush() {
  const int size = std::exchange(myPosition, 0);
  myHasFailed = myHasFailed || !sendFully(mySocket, myBuffer.get(), size);
}

FileBackedSocketWriter::FileBackedSocketWriter(int socket)
    : AbstractWriter(getRequestBufferSize(), ByteOrder::Little), mySocket(socket) {}

bool FileBackedSocketWriter::ensureTempFileCreated() {
  if (!mySpillFile.isOpen()) {
    mySpillFile = TemporaryFile(ourOptions.getTempFilePath(concat("zfxtmp", r_getpid(), "_request_buf")));
    // Takes away the name while the descriptor stays open, so the data goes when the file is
    // closed.
    mySpillFile.remove();
  }
  return mySpillFile.isOpen();
}

void FileBackedSocketWriter::flush() {
  const int size = std::exchange(myPosition, 0);
  // The first error sticks: a later chunk written after a lost one would leave a hole.
  if (size == 0 || !myFirstError.isEmpty()) return;
  if (!ensureTempFileCreated()) {
    myFirstError = "Failed to create temp file";
  } else if (!writeFully(mySpillFile.fd(), myBuffer.get(), size)) {
    myFirstError = getWriteErrorText(errno);
  }
}

const RString& FileBackedSocketWriter::finish() {
  // The destructor calls this again; the flag keeps the stream from being sent twice.
  if (std::exchange(myIsFinished, true)) return myFirstError;

  if (mySpillFile.isOpen()) {
    // The rest of the buffer must reach the file first, because sendSpillFile() reads the file
    // back into that same buffer. If this write fails, nothing is sent at all.
    flush();
    sendSpillFile();
    mySpillFile = TemporaryFile();
  } else if (myFirstError.isEmpty()) {
    sendBuffer(myPosition);
  }
  if (!myFirstError.isEmpty()) Logger::message(concat("F_B_S_W: error: ", myFirstError));
  return myFirstError;
}

void FileBackedSocketWriter::sendSpillFile() {
  int64_t total = 0;
  while (myFirstError.isEmpty()) {
    // Reads at an explicit offset, since the file's own position stands at its end after the
    // writes.
    const ssize_t count = TEMP_FAILURE_RETRY(pread(mySpillFile.fd(), myBuffer.get(), myCapacity, total));
    if (count == 0) return Logger::message(concat("F_B_S_W: ", total));
    if (count < 0) {
      myFirstError = getWriteErrorText(errno);
    } else {
      sendBuffer(static_cast<int>(count));
      total += count;
    }
  }
}

void FileBackedSocketWriter::sendBuffer(int size) {
  if (!sendFully(mySocket, myBuffer.get(), size)) myFirstError = getWriteErrorText(errno);
}
