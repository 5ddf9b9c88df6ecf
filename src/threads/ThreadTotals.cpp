/*
 * Totals and scans over ourAllThreadInfos; both functions take the LockHolder as a sign that the
 * caller holds the lock and do not use it otherwise.
 */
#include "threads/ThreadTotals.h"

#include <algorithm>

#include "platform/UptimeProvider.h"
#include "threads/ThreadInfo.h"

CreatedObjects sumCreatedObjects(const LockHolder&) {
  CreatedObjects total{ThreadInfo::ourCreatedObjectCountInDeadThreads, ThreadInfo::ourCreatedObjectSizeInDeadThreads};
  for (const ThreadInfo* thread : ourAllThreadInfos) {
    total.count += thread->myCreatedObjectCount;
    total.size += thread->myCreatedObjectSize;
  }
  return total;
}

RVector<FrozenThread> findFrozenThreads(const LockHolder&, int64_t thresholdMs) {
  // A threshold beyond these bounds means the same as the bound, and would overflow.
  constexpr int64_t LONGEST_MS = INT64_MAX / 2 / NS_PER_MS;
  // At an uptime of 12 s, a threshold of 5000 ms gives a limit of 7 s. A negative threshold puts
  // the limit in the future.
  const int64_t limitNs =
      ourUptimeProvider.getUptimeNs() - std::clamp(thresholdMs, -LONGEST_MS, LONGEST_MS) * NS_PER_MS;

  RVector<FrozenThread> frozen;
  for (const ThreadInfo* thread : ourAllThreadInfos) {
    if (thread->myStateFrame > 0 && thread->myStateUptimeNs > 0 && thread->myStateUptimeNs < limitNs) {
      frozen.push({thread->myTRN, thread->myStateFrame, thread->myStateUptimeNs});
    }
  }
  return frozen;
}
