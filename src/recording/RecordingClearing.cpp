#include "recording/RecordingClearing.h"

#include "options/RecordingState.h"
#include "platform/UptimeProvider.h"
#include "threads/CpuTracingPseudoLock.h"
#include "threads/ThreadInfo.h"

void clearAllocationDataImpl(const LockHolder& lock) {
  DB& db = requireDB();
  const CpuTracingPseudoLock raised(lock);

  for (ThreadInfo* thread : ourAllThreadInfos) {
    // What stayed in a buffer would come back with the next replay.
    thread->playEvents(lock);
    thread->myAllocCountdown = 0;
  }
  db.clearTable(Table::AllocInfo);

  ourAllocationRecordingStartNs = ourUptimeProvider.getUptimeNs();
  ourAllocationRecordingStopNs = 0;
}
