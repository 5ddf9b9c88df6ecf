#include "snapshot/WriteBatch.h"

#include <algorithm>
#include <span>
#include <utility>

#include "snapshot/FileMemoryMapper.h"

WriteBatch::WriteBatch(FileMemoryMapper& mapper, int capacity)
    : myMapper(mapper), myCapacity(capacity), myEntries(allocateRaw<Entry>(capacity)) {}

int WriteBatch::capacityFor(int objectCount) {
  constexpr int MIN_CAPACITY = 1 << 20;
  constexpr int BYTES_PER_OBJECT = 4;
  return std::max(MIN_CAPACITY, objectCount / static_cast<int>(sizeof(Entry) / BYTES_PER_OBJECT));
}

void WriteBatch::flush() {
  const std::span entries(myEntries.get(), std::exchange(myCount, 0));
  std::ranges::sort(entries, [](const Entry& a, const Entry& b) { return a.offsetAndSize < b.offsetAndSize; });
  for (const Entry& entry : entries) {
    myMapper.put(entry.offsetAndSize >> 8, entry.value, static_cast<uint8_t>(entry.offsetAndSize));
  }
}
