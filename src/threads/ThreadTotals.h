#pragma once

#include <cstdint>

#include "foundation/RLock.h"
#include "foundation/RVector.h"

// Questions about all threads at once.

struct CreatedObjects {
  int64_t count = 0;
  int64_t size = 0;
};

// What the live threads and the ended ones have allocated while that was being counted.
CreatedObjects sumCreatedObjects(const LockHolder&);

struct FrozenThread {
  int32_t trn;
  int32_t frame;
  int64_t sinceUptimeNs;
};

// The threads that the thread-state samples have found idle in one frame for longer than the threshold.
RVector<FrozenThread> findFrozenThreads(const LockHolder&, int64_t thresholdMs);
