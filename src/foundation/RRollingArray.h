#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "foundation/Failure.h"
#include "foundation/RawMemory.h"

// A ring of the last `capacity` records, which are numbered from 0 on and never renumbered. A slot is constructed when
// the ring first reaches it and reused from then on, so a large ring costs no memory until it fills. Not thread-safe.
template <typename Record>
class RRollingArray {
 public:
  // Throws std::bad_alloc if the ring does not fit into one block.
  explicit RRollingArray(int capacity) : myCapacity(capacity) {
    R_ASSERT(capacity >= 1);
    myData = allocateRaw<Record>(capacity);
  }

  RRollingArray(const RRollingArray&) = delete;
  RRollingArray& operator=(const RRollingArray&) = delete;
  ~RRollingArray() { std::destroy_n(myData.get(), std::min(myEndIndex, myCapacity)); }

  // The number of the oldest record kept, and the number that the next one gets.
  int getFirstIndex() const { return myFirstIndex; }
  int getEndIndex() const { return myEndIndex; }

  // Drops the oldest record if the ring is full. The result still holds whatever its slot held before.
  Record& add() {
    Record* record = &myData[myEndIndex % myCapacity];
    if (myEndIndex < myCapacity) std::construct_at(record);
    myEndIndex++;
    myFirstIndex = std::max(myFirstIndex, myEndIndex - myCapacity);
    return *record;
  }

  // Null outside the range.
  const Record* find(int index) const {
    return index >= myFirstIndex && index < myEndIndex ? &myData[index % myCapacity] : nullptr;
  }

  // Only add() makes records, so asking to create one outside the range is an internal error.
  Record* getPtr(int index, bool create) {
    Record* record = const_cast<Record*>(find(index));
    return create ? notNull(record) : record;
  }

  // Calls visit(index, record) from the oldest to the newest.
  template <typename Visitor>
  void forEach(Visitor&& visit) {
    for (int index = myFirstIndex; index < myEndIndex; index++) visit(index, myData[index % myCapacity]);
  }

  // The numbering goes on.
  void clear() { myFirstIndex = myEndIndex; }

  // Without what records own.
  int64_t getAllocatedBytes() const { return int64_t{myCapacity} * int64_t{sizeof(Record)} + int64_t{sizeof(*this)}; }

 private:
  RawArray<Record> myData;
  const int myCapacity;
  int myFirstIndex = 0;
  int myEndIndex = 0;
};
