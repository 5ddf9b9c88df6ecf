#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Reads a descriptor, which it does not own, byte by byte through a buffer. One thread at a time.
//
// The end of the file, a read error and a failed seek all put the reader into the end state for good.
class FileReader {
 public:
  static constexpr int DEFAULT_BUFFER_SIZE = 1 << 20;

  explicit FileReader(int fd, int bufferSize = DEFAULT_BUFFER_SIZE);

  // 0 to 255; 0 in the end state, which only atEnd() tells from a zero byte.
  int readByte() { return myPosition < myBytesInBuffer ? myBuffer[myPosition++] : refillAndReadByte(); }

  // Whether a read has already gone past the end: false right after the file's last byte was handed out.
  bool atEnd() const { return myBytesInBuffer == END_STATE; }

  // Moves to an offset from the start of the file. Does nothing in the end state.
  void seek(int64_t offset);

 private:
  static constexpr int END_STATE = -1;

  int refillAndReadByte();

  int myFd;
  size_t myBufferSize;
  std::unique_ptr<unsigned char[]> myBuffer;
  int myBytesInBuffer = 0;
  int myPosition = 0;
};
