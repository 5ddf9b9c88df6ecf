#pragma once

#include "analysis/BigIntArray64.h"

// The outgoing references of the nodes 0 to count - 1 of a graph: for each node a run of slots, in which 0 means no
// reference. Runs lie one after the other in one chunked array. A node gets an overflow array of its own when that
// array's 31-bit positions are used up, or when its run is replaced.
//
// Not thread-safe. Node numbers, and the index of setRef, are the caller's to check.
class RefTable {
 public:
  // Every node starts with no slots. Fatal unless the index of count + 1 nodes, two ints each, has int positions.
  RefTable(const char* name, int count);

  // Gives the node that many empty slots. A run that it had before is abandoned.
  void createRefs(int node, int count);

  // Like createRefs, but meant for repeated use: the slots go to an overflow array, which the next call frees.
  void setNewRefCount(int node, int count);

  int getRefCount(int node) const { return myIndex[2 * node + 1]; }
  bool hasSlot(int node, int index) const { return index >= 0 && index < getRefCount(node); }

  // 0 for an index outside the node's slots.
  int getRef(int node, int index) const {
    if (!hasSlot(node, index)) return 0;
    const int start = getStart(node);
    if (start >= 0) return myReferences.get(start + index);
    const RawArray<int>& overflow = myOverflowSlots[-start];
    return overflow ? overflow[index] : 0;
  }

  void setRef(int node, int target, int index) {
    if (const int start = getStart(node); start >= 0) {
      myReferences.set(start + index, target);
    } else {
      overflowArrayOf(node)[index] = target;
    }
  }

  // The iterator yields empty slots too, except those that were never allocated.
  void initReferenceIterator(BigIntArrayIterator64* iterator, int node) const {
    if (const int start = getStart(node); start >= 0) {
      *iterator = {myReferences, start, getRefCount(node)};
    } else {
      const int* overflow = myOverflowSlots[-start].get();
      *iterator = {overflow, overflow != nullptr ? getRefCount(node) : 0};
    }
  }

  // Calls visit(target, index) for each slot of the node that is not empty.
  template <typename Visit>
  void forEachRef(int node, Visit&& visit) const {
    BigIntArrayIterator64 iterator;
    initReferenceIterator(&iterator, node);
    for (int target = 0; iterator.next(target);) {
      if (target != 0) visit(target, iterator.lastIndex());
    }
  }

 private:
  // A position in myReferences, or minus the number of an overflow slot.
  int getStart(int node) const { return myIndex[2 * node]; }

  void setRun(int node, int start, int count);
  int addOverflowSlot();
  int* overflowArrayOf(int node);

  BigIntArray64Presized myIndex;  // the start and the count of each node
  BigIntArray64 myReferences;
  RVector<RawArray<int>> myOverflowSlots;  // slot 0 is unused; an array is allocated by its first setRef
  int myReferencesUsed = 0;
};
