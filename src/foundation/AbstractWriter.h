#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "foundation/RString.h"

enum class ByteOrder {
  Big,     // snapshot files
  Little,  // the table stream and the dominator files
};

enum class ObjectIdSize { Int = 4, Long = 8 };

// The size of a Java primitive, by its descriptor letter; -1 for any other character.
constexpr int getPrimitiveSize(int type) {
  switch (type) {
    case 'Z':
    case 'B':
      return 1;
    case 'C':
    case 'S':
      return 2;
    case 'I':
    case 'F':
      return 4;
    case 'J':
    case 'D':
      return 8;
    default:
      return -1;
  }
}

// The encoding of every binary stream that we produce. Collects bytes in a buffer, which a subclass delivers.
//
// A number is never split between two flushes; a string may be. A failure of the destination does not show here:
// the subclass remembers it. One thread at a time.
class AbstractWriter {
 public:
  virtual ~AbstractWriter() = default;

  AbstractWriter(const AbstractWriter&) = delete;
  AbstractWriter& operator=(const AbstractWriter&) = delete;

  // Hands the buffered bytes to the destination and leaves the buffer empty.
  virtual void flush() = 0;

  // These write the low bits of the value.
  void writeByte(int value) {
    if (myPosition == myCapacity) [[unlikely]] {
      makeRoom();
    }
    myBuffer[myPosition++] = static_cast<unsigned char>(value);
  }
  void writeShort(int value) { writeNumber(static_cast<uint16_t>(value)); }
  void writeInt(int value) { writeNumber(static_cast<uint32_t>(value)); }
  void writeLong(int64_t value) { writeNumber(static_cast<uint64_t>(value)); }

  void writeFloat(float value) { writeNumber(std::bit_cast<uint32_t>(value)); }
  void writeDouble(double value) { writeNumber(std::bit_cast<uint64_t>(value)); }

  void writeOID(int64_t id) {
    if (myObjectIdSize == ObjectIdSize::Int) {
      writeInt(static_cast<int>(id));
    } else {
      writeLong(id);
    }
  }

  // The length as an int, then the bytes as they are. A null text is the length -1.
  void writeString(const char* text);
  void writeString(const RString& text);

  void writeBytes(const void* data, size_t size);
  void writeZeros(int64_t count);

  // The type is a descriptor letter; anything but the eight primitives is fatal. The elements are in the host's
  // byte order, and a float or double value is given as its bits.
  void writePrimitives(const void* elements, int type, int count);
  void writePrimitive(int64_t value, int type);

 protected:
  // The capacity is raised to the size of the widest number, if need be.
  AbstractWriter(int capacity, ByteOrder byteOrder, ObjectIdSize objectIdSize = ObjectIdSize::Int);

  const int myCapacity;
  const std::unique_ptr<unsigned char[]> myBuffer;
  int myPosition = 0;

 private:
  template <typename Bits>
  static Bits reverseBytes(Bits bits) {
    if constexpr (sizeof(Bits) == 2) {
      return __builtin_bswap16(bits);
    } else if constexpr (sizeof(Bits) == 4) {
      return __builtin_bswap32(bits);
    } else {
      return __builtin_bswap64(bits);
    }
  }

  template <typename Bits>
  void writeNumber(Bits bits) {
    constexpr int SIZE = sizeof(Bits);
    if (myCapacity - myPosition <= SIZE) [[unlikely]] {
      makeRoom();
    }
    if (myReversesBytes) {
      bits = reverseBytes(bits);
    }
    const int position = myPosition;
    myPosition = position + SIZE;
    std::memcpy(&myBuffer[position], &bits, SIZE);
  }

  template <typename Bits>
  void writeNumbers(const void* elements, int count);

  // Takes up to the wanted number of bytes at the end of the buffer, at least one, and answers how many.
  int claimBytes(int64_t wanted);
  void makeRoom();

  const bool myReversesBytes;
  const ObjectIdSize myObjectIdSize;
};
