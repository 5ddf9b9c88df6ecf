#pragma once

#include <utility>

#include "foundation/RLock.h"
#include "foundation/RVector.h"

// Hands values from any thread to one that collects them in batches. Its lock is a leaf.
template <typename T>
class SynchronizedQueue {
 public:
  void add(T value) {
    const LockHolder holder(&myLock);
    myValues.push(std::move(value));
  }

  // In the order of their adding.
  RVector<T> takeAll() {
    const LockHolder holder(&myLock);
    return std::exchange(myValues, RVector<T>());
  }

 private:
  RLock myLock{"SynchronizedQueueLock"};
  RVector<T> myValues;
};
