#pragma once

#include <cstdint>

#include "foundation/RawMemory.h"
#include "snapshot/FileMemoryMapper.h"

// Collects writes to a mapped file, and applies them in the order of their offsets.
//
// References arrive in the order of the object graph. Written at once, nearly each would cost the mapper a new window.
// The writes must not overlap, and those that were not flushed are lost.
class WriteBatch {
 public:
  WriteBatch(FileMemoryMapper& mapper, int capacity);

  // Every flush may visit the whole file, so the batch grows with the heap to keep their number the same. Beyond a
  // fixed 12 MiB it takes 3 bytes per object.
  static int capacityFor(int objectCount);

  // As FileMemoryMapper::put, for 1 to 8 bytes.
  void put(int64_t offset, int64_t value, int size) {
    if (size > Write::MAX_SIZE) {
      size -= Write::MAX_SIZE;
      add(offset + size, value, Write::MAX_SIZE);
      value >>= 8 * Write::MAX_SIZE;
    }
    add(offset, value, size);
  }

  void flush();

 private:
  using Write = FileMemoryMapper::Write;

  void add(int64_t offset, int64_t value, int size) {
    if (myCount == myCapacity) flush();
    myWrites[myCount++] = Write::of(offset, value, size);
  }

  FileMemoryMapper& myMapper;
  const int myCapacity;
  const RawArray<Write> myWrites;
  int myCount = 0;
};
