#include "recording/RecordingClearing.h"

#include "options/RecordingState.h"
#include "platform/UptimeProvider.h"
#include "recording/Monitors.h"
#include "recording/ObjectEnumerator.h"
#include "threads/CountingSupport.h"
#include "threads/CpuTracingPseudoLock.h"
#include "threads/ThreadInfo.h"

void clearAllocationDataImpl(const LockHolder& lock) {
  DB& db = requireDB();
  const CpuTracingPseudoLock raised(lock);

  AllocObjectCounting::clearCounts(lock);
  for (ThreadInfo* thread : ourAllThreadInfos) {
    // What stayed in a buffer would come back with the next replay.
    thread->playEvents(lock);
    thread->myAllocCountdown = 0;
  }
  // In this order: once the records have lost their data, no further age is noted.
  ourObjectEnumerator->clearAllocators();
  ourObjectEnumerator->flushCollectedObjectAgesToDB(lock);
  db.clearTable(Table::AllocInfo);

  ourAllocationRecordingStartNs = ourUptimeProvider.getUptimeNs();
  ourAllocationRecordingStopNs = 0;
}

void clearMonitorDataImpl(const LockHolder& lock) {
  Monitors::ourMonitorRecordingStartNs = getTimeNs();
  Monitors::clearMonitorData(lock);
}
