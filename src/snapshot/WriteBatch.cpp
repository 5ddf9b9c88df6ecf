/*
 * Sorts the collected writes by offset, so that the mapper moves through the file in one direction
 * per flush.
 */
#include "snapshot/WriteBatch.h"

#include <algorithm>
#include <span>
#include <utility>

WriteBatch::WriteBatch(FileMemoryMapper& mapper, int capacity)
    : myMapper(mapper), myCapacity(capacity), myWrites(allocateRaw<Write>(capacity)) {}

// With 12-byte writes this is a quarter of the object count: 40,000,000 objects give room for
// 10,000,000 writes.
int WriteBatch::capacityFor(int objectCount) {
  constexpr int MIN_CAPACITY = 1 << 20;
  constexpr int BYTES_PER_OBJECT = 3;
  return std::max(MIN_CAPACITY, objectCount / static_cast<int>(sizeof(Write) / BYTES_PER_OBJECT));
}

void WriteBatch::flush() {
  const std::span writes(myWrites.get(), std::exchange(myCount, 0));
  std::ranges::sort(writes, [](const Write& a, const Write& b) { return a.offsetAndSize < b.offsetAndSize; });
  myMapper.putAll(writes);
}
