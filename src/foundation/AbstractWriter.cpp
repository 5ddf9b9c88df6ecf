/*
 * Fills the buffer of a binary stream and calls the subclass's flush when room runs out. Bytes and
 * zeros go through claimBytes and may be split across flushes, while numbers are kept whole. Array
 * elements take a bulk path that flushes at the same points as single numbers do.
 */
#include "foundation/AbstractWriter.h"

#include <algorithm>

#include "foundation/Logger.h"

namespace {

// The widest number must fit into an empty buffer, since makeRoom can offer no more than that.
constexpr int MIN_CAPACITY = sizeof(int64_t);

int requirePrimitiveSize(int type) {
  const int size = getPrimitiveSize(type);
  if (size < 0) {
    Logger::error(concat("unexpected signature: ", type));
  }
  return size;
}

}  // namespace

// The buffer is sized from myCapacity, which must therefore stay declared before myBuffer. Bytes
// are swapped only if the wanted order differs from the host's.
AbstractWriter::AbstractWriter(int capacity, ByteOrder byteOrder, ObjectIdSize objectIdSize)
    : myCapacity(std::max(capacity, MIN_CAPACITY)),
      myBuffer(std::make_unique_for_overwrite<unsigned char[]>(myCapacity)),
      myReversesBytes((byteOrder == ByteOrder::Little) != (std::endian::native == std::endian::little)),
      myObjectIdSize(objectIdSize) {}

// A flush must reset myPosition even if delivery fails, because the callers write on without
// checking for room again.
void AbstractWriter::makeRoom() {
  flush();
  R_ASSERT(myPosition == 0);
}

// The position is advanced first, so the claimed bytes end at myPosition and callers fill them
// from myPosition - count. With 3 bytes free and 10 wanted it answers 3, and the caller loops for
// the rest.
int AbstractWriter::claimBytes(int64_t wanted) {
  if (myPosition == myCapacity) {
    makeRoom();
  }
  const int count = static_cast<int>(std::min<int64_t>(wanted, myCapacity - myPosition));
  myPosition += count;
  return count;
}

void AbstractWriter::writeBytes(const void* data, size_t size) {
  const auto* next = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const int count = claimBytes(static_cast<int64_t>(size));
    std::memcpy(&myBuffer[myPosition - count], next, count);
    next += count;
    size -= count;
  }
}

void AbstractWriter::writeZeros(int64_t count) {
  while (count > 0) {
    const int claimed = claimBytes(count);
    std::memset(&myBuffer[myPosition - claimed], 0, claimed);
    count -= claimed;
  }
}

// An empty text has the length 0 and so stays distinct from null.
void AbstractWriter::writeString(const char* text) {
  if (text == nullptr) {
    writeInt(-1);
    return;
  }
  const size_t length = std::strlen(text);
  writeInt(static_cast<int>(length));
  writeBytes(text, length);
}

void AbstractWriter::writeString(const RString& text) {
  writeInt(text.length());
  writeBytes(text.c_str(), text.length());
}

template <typename Bits>
void AbstractWriter::writeNumbers(const void* elements, int count) {
  constexpr int SIZE = sizeof(Bits);
  const auto* next = static_cast<const unsigned char*>(elements);
  while (count > 0) {
    // Flushes even when exactly one element would still fit, as writeNumber does. With 20 bytes
    // free, a run of ints is (20 - 1) / 4 = 4 long, and the fifth goes after a flush. The lower
    // bound of 1 serves a buffer no larger than one element, where the division gives 0.
    if (myCapacity - myPosition <= SIZE) {
      makeRoom();
    }
    // As many as writeNumber would take before it flushes again.
    const int run = std::clamp((myCapacity - myPosition - 1) / SIZE, 1, count);
    unsigned char* out = &myBuffer[myPosition];
    const bool reverses = myReversesBytes;
    for (int i = 0; i < run; i++, next += SIZE, out += SIZE) {
      Bits bits;
      std::memcpy(&bits, next, SIZE);
      bits = reverses ? reverseBytes(bits) : bits;
      std::memcpy(out, &bits, SIZE);
    }
    myPosition += run * SIZE;
    count -= run;
  }
}

// Floats travel as integers here: a pass through the x87 unit would change the bits of a signalling NaN.
void AbstractWriter::writePrimitives(const void* elements, int type, int count) {
  switch (requirePrimitiveSize(type)) {
    case 1:
      // A negative count would turn into a huge size_t; the loop in writeNumbers ends at once for
      // it.
      return writeBytes(elements, std::max(count, 0));
    case 2:
      return writeNumbers<uint16_t>(elements, count);
    case 4:
      return writeNumbers<uint32_t>(elements, count);
    default:
      return writeNumbers<uint64_t>(elements, count);
  }
}

void AbstractWriter::writePrimitive(int64_t value, int type) {
  switch (requirePrimitiveSize(type)) {
    case 1:
      return writeByte(static_cast<int>(value));
    case 2:
      return writeShort(static_cast<int>(value));
    case 4:
      return writeInt(static_cast<int>(value));
    default:
      return writeLong(value);
  }
}
