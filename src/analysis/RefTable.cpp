/*
 * Gives each node its run, kept in the index as a start and a count. A start from 0 up is a
 * position in the shared array, where runs are handed out in rising order and not reused. A
 * negative start names an overflow slot, whose array is allocated when a reference is first
 * stored.
 */
#include "analysis/RefTable.h"

#include <climits>
#include <cstdint>

#include "foundation/Logger.h"

namespace {

// Whether the positions in the index of that many nodes, two ints each, fit an int.
constexpr bool canIndex(int64_t count) {
  return 2 * count <= 0x7ffffffe;
}

int indexSize(int count) {
  if (!canIndex(int64_t{count} + 1)) Logger::error(concat("RefTable is too large, size=", count));
  R_ASSERT(count >= 0);
  return 2 * count;
}

}  // namespace

RefTable::RefTable(const char* name, int count) : myIndex(concat(name, "-sc"), indexSize(count)) {
  // Uses up the number 0, whose negative could not be told from position 0.
  addOverflowSlot();
}

void RefTable::createRefs(int node, int count) {
  R_ASSERT(count >= 0);
  // Subtracting avoids the overflow that adding the two could cause.
  if (count <= INT_MAX - myReferencesUsed) {
    setRun(node, myReferencesUsed, count);
    myReferencesUsed += count;
    return;
  }
  const int slot = addOverflowSlot();
  if (slot == 1) Logger::message("with extraRefs");
  setRun(node, -slot, count);
}

void RefTable::setNewRefCount(int node, int count) {
  R_ASSERT(count >= 0);
  const int slot = getStart(node) < 0 ? -getStart(node) : addOverflowSlot();
  // The array has the length of the old count, so keeping it under a larger one would let indexes
  // run past its end.
  myOverflowSlots[slot].reset();
  setRun(node, -slot, count);
}

void RefTable::setRun(int node, int start, int count) {
  myIndex[2 * node] = start;
  myIndex[2 * node + 1] = count;
}

int RefTable::addOverflowSlot() {
  myOverflowSlots.push(nullptr);
  return myOverflowSlots.size() - 1;
}

int* RefTable::overflowArrayOf(int node) {
  RawArray<int>& array = myOverflowSlots[-getStart(node)];
  if (!array) {
    const int count = getRefCount(node);
    R_ASSERT(count >= 1);
    if (count > RPresizedVector<int>::MAX_SIZE) throw std::bad_alloc();
    array = allocateRaw<int>(count, Fill::Zero);
  }
  return array.get();
}
