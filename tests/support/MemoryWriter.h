/*
 * Lets tests read back what went through an AbstractWriter: each flush appends the buffered bytes
 * to a vector, notes how many there were and rewinds the buffer.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/AbstractWriter.h"

// A writer whose destination is memory.
class MemoryWriter final : public AbstractWriter {
 public:
  explicit MemoryWriter(ByteOrder byteOrder, int capacity = 4096, ObjectIdSize idSize = ObjectIdSize::Int)
      : AbstractWriter(capacity, byteOrder, idSize) {}

  void flush() override {
    myBytes.insert(myBytes.end(), myBuffer.get(), myBuffer.get() + myPosition);
    myFlushSizes.push_back(myPosition);
    myPosition = 0;
  }

  // Everything written so far. Flushes.
  const std::vector<uint8_t>& bytes() {
    // Flushes even when nothing is pending, which adds a 0 to flushSizes().
    flush();
    return myBytes;
  }

  const std::vector<int>& flushSizes() const { return myFlushSizes; }

 private:
  std::vector<uint8_t> myBytes;
  std::vector<int> myFlushSizes;
};
