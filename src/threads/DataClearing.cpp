/*
 * Resets CPU data and telemetry under the lock; for CPU data, tracing is held back from before the
 * counters are cleared until the new start time is set.
 */
#include "threads/DataClearing.h"

#include "options/RecordingState.h"
#include "platform/UptimeProvider.h"
#include "threads/AdaptiveTracing.h"
#include "threads/CountingSupport.h"
#include "threads/CpuTracingPseudoLock.h"
#include "threads/ThreadInfo.h"
#include "threads/Tracing.h"

void clearCpuDataImpl(const LockHolder& lock) {
  DB& db = requireDB();
  const CpuTracingPseudoLock raised(lock);

  CallCounting::clearCounts(lock);
  for (ThreadInfo* thread : ourAllThreadInfos) {
    // Played before the table is cleared, or events still buffered would enter it afterwards.
    thread->playEvents(lock);
    thread->resetTracedStack();
    thread->myLastSampleCpuNs = 0;
  }
  db.clearTable(Table::CpuProfiling);
  clearAdaptiveTracingStatistics();

  ourCpuTracingGeneration += 1;
  ourCpuProfilingStartNs = ourUptimeProvider.getUptimeNs();
  ourCpuProfilingStopNs = 0;
}

void clearChartsDataImpl(const LockHolder&) {
  requireDB().clearTelemetry();
}
