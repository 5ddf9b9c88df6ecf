#pragma once

#include <cstring>

#include "classfile/ByteConversions.h"
#include "foundation/RString.h"

// Reads big-endian values from bytes that the caller keeps alive. Reading past their end is an error, which is raised
// before anything is allocated: a length that comes from the input needs no check of its own.
class DataInput {
 public:
  explicit DataInput(ByteSpan bytes) : myBytes(bytes.data()), mySize(static_cast<int>(bytes.size())) {}

  int remaining() const { return mySize - myPosition; }

  int readUnsignedByte() { return *advance(1); }

  int readUnsignedShort() {
    const unsigned char* bytes = advance(2);
    return bytes[0] << 8 | bytes[1];
  }

  int readInt() { return readInt4(readBytes(4), 0); }

  int64_t readLong() {
    const int64_t high = readInt();
    return high << 32 | static_cast<uint32_t>(readInt());
  }

  // The next bytes, in place.
  ByteSpan readBytes(int count) {
    R_ASSERT(count >= 0);
    return {advance(count), static_cast<size_t>(count)};
  }

  void readFully(unsigned char* buffer, int count) { std::ranges::copy(readBytes(count), notNull(buffer)); }

  // Consumes `count` bytes, and returns those before the first zero among them. Nothing is decoded.
  RString readString(int count) {
    const ByteSpan bytes = readBytes(count);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return RString(text.substr(0, text.find('\0')));
  }

 private:
  const unsigned char* advance(int count) {
    if (count > remaining()) rvectorFail("rvector::[]", mySize, mySize);
    myPosition += count;
    return myBytes + (myPosition - count);
  }

  const unsigned char* myBytes;
  int mySize;
  int myPosition = 0;
};
