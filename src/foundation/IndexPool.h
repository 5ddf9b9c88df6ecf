#pragma once

#include "foundation/RVector.h"

// Hands out small indexes and takes them back; the one released last is handed out first.
// The owner releases each index at most once, and guards the pool with its own lock.
class IndexPool {
 public:
  explicit IndexPool(int firstIndex = 1) : myNextFresh(firstIndex), myFirst(firstIndex) {}

  int nextIndex() { return myReleased.isEmpty() ? myNextFresh++ : myReleased.pop(); }
  int peekNextIndex() const { return myReleased.isEmpty() ? myNextFresh : myReleased.peek(); }
  void releaseIndex(int index) { myReleased.push(index); }

  // Starts again from the first index.
  void clearIndexPool() {
    myReleased.clear();
    myNextFresh = myFirst;
  }

 private:
  RVector<int> myReleased;
  int myNextFresh;
  int myFirst;
};
