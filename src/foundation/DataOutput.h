#pragma once

#include <cstdint>

#include "foundation/Failure.h"
#include "foundation/RVector.h"

// Appends big-endian values, as class files hold them, to a vector that the caller owns.
// Bits above the width written are dropped.
class DataOutput {
 public:
  explicit DataOutput(RVector<unsigned char>& out) : myOut(&out) {}

  void writeUnsignedByte(int value) { myOut->push(static_cast<unsigned char>(value)); }

  void writeUnsignedShort(int value) {
    const unsigned char bytes[] = {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    myOut->append(bytes);
  }

  void writeInt(int value) {
    writeUnsignedShort(value >> 16);
    writeUnsignedShort(value);
  }

  void writeLong(int64_t value) {
    writeInt(static_cast<int>(value >> 32));
    writeInt(static_cast<int>(value));
  }

  // Least significant byte first.
  void writeIntLE(int value) { writeInt(static_cast<int>(__builtin_bswap32(static_cast<uint32_t>(value)))); }

  // Null data is fatal even when the length is 0.
  void write(const unsigned char* data, int length) {
    notNull(data);
    R_ASSERT(length >= 0);
    myOut->append({data, static_cast<size_t>(length)});
  }

 private:
  RVector<unsigned char>* myOut;
};
