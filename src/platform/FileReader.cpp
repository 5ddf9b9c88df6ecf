/*
 * Refills the reader's buffer with one read() when it runs dry, and builds integers that straddle
 * two fillings byte by byte.
 */
#include "platform/FileReader.h"

#include <unistd.h>

#include <cerrno>

FileReader::FileReader(int fd, int bufferSize)
    : myFd(fd),
      myBufferSize(static_cast<size_t>(bufferSize)),
      myBuffer(std::make_unique_for_overwrite<unsigned char[]>(myBufferSize)) {}

void FileReader::seek(int64_t offset) {
  if (!atEnd()) {
    // Dropping the buffered bytes makes the next readByte() refill from the new offset.
    myPosition = 0;
    myBytesInBuffer = lseek(myFd, offset, SEEK_SET) < 0 ? END_STATE : 0;
  }
}

int FileReader::refillAndReadByte() {
  if (atEnd()) {
    return 0;
  }
  const ssize_t count = TEMP_FAILURE_RETRY(read(myFd, myBuffer.get(), myBufferSize));
  if (count <= 0) {
    myBytesInBuffer = END_STATE;
    return 0;
  }
  myBytesInBuffer = static_cast<int>(count);
  myPosition = 1;
  return myBuffer[0];
}

int FileReader::readIntBytewise() {
  int value = 0;
  // The bytes 1, 2, 0, 0 give 1 + 512 = 513.
  for (int shift = 0; shift < 32; shift += 8) value |= readByte() << shift;
  return value;
}
