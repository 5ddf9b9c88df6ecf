#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// Reads a descriptor, which it does not own, through a buffer. One thread at a time.
//
// The end of the file, a read error and a failed seek all put the reader into the end state for good.
class FileReader {
 public:
  static constexpr int DEFAULT_BUFFER_SIZE = 1 << 20;

  explicit FileReader(int fd, int bufferSize = DEFAULT_BUFFER_SIZE);

  // 0 to 255; 0 in the end state, which only atEnd() tells from a zero byte.
  int readByte() { return myPosition < myBytesInBuffer ? myBuffer[myPosition++] : refillAndReadByte(); }

  // Four bytes, the least significant first. Those past the end count as 0.
  int readIntLE() {
    static_assert(std::endian::native == std::endian::little);
    if (myBytesInBuffer - myPosition < 4) return readIntBytewise();
    int32_t value = 0;
    std::memcpy(&value, &myBuffer[myPosition], sizeof value);
    myPosition += 4;
    return value;
  }

  // Whether a read has already gone past the end: false right after the file's last byte was handed out.
  bool atEnd() const { return myBytesInBuffer == END_STATE; }

  // Moves to an offset from the start of the file. Does nothing in the end state.
  void seek(int64_t offset);

 private:
  static constexpr int END_STATE = -1;

  int refillAndReadByte();
  int readIntBytewise();

  int myFd;
  size_t myBufferSize;
  std::unique_ptr<unsigned char[]> myBuffer;
  int myBytesInBuffer = 0;
  int myPosition = 0;
};
