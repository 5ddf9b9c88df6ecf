#pragma once

#include <cstdint>

#include "foundation/RawMemory.h"

class FileMemoryMapper;

// Collects writes to a mapped file, and applies them in the order of their offsets.
//
// References arrive in the order of the object graph. Written at once, nearly each would cost the mapper a new window.
// The writes must not overlap, and those that were not flushed are lost.
class WriteBatch {
 public:
  WriteBatch(FileMemoryMapper& mapper, int capacity);

  // Every flush may visit the whole file, so the batch grows with the heap to keep their number the same. Beyond a
  // fixed 12 MiB it takes 4 bytes per object.
  static int capacityFor(int objectCount);

  // As FileMemoryMapper::put, for 1 to 8 bytes.
  void put(int64_t offset, int64_t value, int size) {
    if (size > MAX_ENTRY_BYTES) {
      size -= MAX_ENTRY_BYTES;
      add(offset + size, value, MAX_ENTRY_BYTES);
      value >>= 8 * MAX_ENTRY_BYTES;
    }
    add(offset, value, size);
  }

  void flush();

 private:
  static constexpr int MAX_ENTRY_BYTES = 4;

  struct [[gnu::packed]] Entry {
    int64_t offsetAndSize;  // the size is the low byte
    uint32_t value;
  };

  void add(int64_t offset, int64_t value, int size) {
    if (myCount == myCapacity) flush();
    myEntries[myCount++] = {offset << 8 | size, static_cast<uint32_t>(value)};
  }

  FileMemoryMapper& myMapper;
  const int myCapacity;
  const RawArray<Entry> myEntries;
  int myCount = 0;
};
