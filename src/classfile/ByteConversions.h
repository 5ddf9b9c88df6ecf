#pragma once

#include <cstdint>
#include <span>

#include "foundation/Failure.h"
#include "foundation/RVector.h"

using ByteSpan = std::span<const unsigned char>;
using ByteVector = RVector<unsigned char>;

// Big-endian reads at a position. Reading outside the bytes is an error.

inline uint32_t readBigEndian(ByteSpan code, int index, int width) {
  R_ASSERT(index >= 0 && index <= static_cast<int>(code.size()) - width);
  uint32_t value = 0;
  for (int i = 0; i < width; i++) value = value << 8 | code[index + i];
  return value;
}

inline int readByte(ByteSpan code, int index) {
  return static_cast<int>(readBigEndian(code, index, 1));
}

inline int readUnsignedInt2(ByteSpan code, int index) {
  return static_cast<int>(readBigEndian(code, index, 2));
}

inline int readInt2(ByteSpan code, int index) {
  return static_cast<int16_t>(readBigEndian(code, index, 2));
}

inline int readInt4(ByteSpan code, int index) {
  return static_cast<int32_t>(readBigEndian(code, index, 4));
}

// Overwrites `width` bytes with the low bytes of the value.
inline void writeBigEndian(std::span<unsigned char> code, int index, int width, int value) {
  R_ASSERT(index >= 0 && index <= static_cast<int>(code.size()) - width);
  for (int i = width - 1; i >= 0; i--, value >>= 8) code[index + i] = static_cast<unsigned char>(value);
}
