// What becomes of the data of a thread that has ended. The newest finished threads keep rows of their own; older ones
// are merged into one pseudo thread, and their thread rows are freed once nothing refers to them.

#include <algorithm>

#include "db/StringPool.h"
#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "options/Options.h"
#include "platform/UptimeProvider.h"
#include "threads/RecordingHooks.h"
#include "threads/ThreadInfo.h"
#include "threads/Tracing.h"

namespace {

// So that threads are merged in batches.
constexpr int MERGE_MARGIN = 10;
constexpr int THREAD_ENDS_PER_STRING_GC = 128;
constexpr int THREAD_ENDS_PER_TRN_GC = 512;

struct FinishedThread {
  int trn;
  int row;
};

// Those not merged yet, oldest first.
RVector<FinishedThread>& ourFinishedThreadTRNs = immortal<RVector<FinishedThread>>(100);
// The threads before it ended while something was being recorded, and are kept apart until something is again.
int ourMergeStartIndex = 0;
bool ourThreadsMerged = false;
uint32_t ourEndedThreadCount = 0;
int ourTRNGcCount = 0;

void mergeThreads(const LockHolder& lock, std::span<const FinishedThread> threads) {
  if (ourRecordingHooks.mergeFinishedThreads != nullptr) {
    RSet<int> trns(100);
    for (const FinishedThread& thread : threads) trns.add(thread.trn);
    ourRecordingHooks.mergeFinishedThreads(lock, trns);
  }

  for (const FinishedThread& thread : threads) {
    ThreadRecord& row = ourDB->myThreadTable.changeRow(thread.row);
    R_ASSERT(row.myTrn == thread.trn && row.myTfiSlot != 0);
    ourDB->myThreadFrameIndex.changeThread(row.myTfiSlot, ourOldestFinishedThreads->myTFISlot);
    ThreadInfo::ourIndexForTFIPool.releaseIndex(std::exchange(row.myTfiSlot, 0));
  }
}

void addFinishedThread(const LockHolder& lock, FinishedThread thread) {
  if (ourStatus.get() != 0) {
    ourMergeStartIndex = 0;
  } else if (ourMergeStartIndex == 0) {
    ourMergeStartIndex = ourFinishedThreadTRNs.size();
  }
  ourFinishedThreadTRNs.push(thread);

  const int excess = ourFinishedThreadTRNs.size() - std::max(ourOptions.settings().deadThreadLimit, 0);
  if (excess <= MERGE_MARGIN || excess <= ourMergeStartIndex) return;
  mergeThreads(lock, {ourFinishedThreadTRNs.begin() + ourMergeStartIndex, ourFinishedThreadTRNs.begin() + excess});
  ourFinishedThreadTRNs.removeRange(ourMergeStartIndex, excess);
  ourThreadsMerged = true;
}

RSet<int> findReferencedTRNs(DB& db) {
  RSet<int> trns(db.myThreadTable.getEndIndex());
  const auto mark = [&](int trn) {
    if (trn != 0) trns.add(trn);
  };
  db.myMonitorTable.forEachRow([&](int, const MonitorRecord& row) {
    mark(row.myTrn);
    mark(row.myOwnerTrn);
  });
  db.myExceptionTable.forEachRow([&](int, const ExceptionRecord& row) { mark(row.myTrn); });
  db.myTelemetryTable.forEachRow([&](int, const TelemetryRecord& point) {
    for (const _ThreadState& state : point.myThreadStates) mark(state.trn);
  });
  db.forEachEvent([&](const EventTable& table, const EventRecord& row) {
    if (table.threadColumn() != EventTable::NO_COLUMN) mark(table.getInt32(row, table.threadColumn()));
  });
  return trns;
}

bool hasRecordedObjects(int trn) {
  return ourRecordingHooks.hasRecordedObjects != nullptr && ourRecordingHooks.hasRecordedObjects(trn);
}

void collectGarbageTRNs(const LockHolder& lock) {
  const int64_t startMs = ourUptimeProvider.getUptimeMs();
  DB& db = requireDB();
  // A pause that waits in a buffer names the monitor's owner, which may have ended long ago.
  playAllEvents(lock);
  const RSet<int> referenced = findReferencedTRNs(db);

  int live = 0;
  int freed = 0;
  db.myThreadTable.forEachRow([&](int index, const ThreadRecord& row) {
    live++;
    if (row.myTfiSlot > 0 || referenced.contains(row.myTrn) || hasRecordedObjects(row.myTrn)) return;
    freed++;
    db.myThreadTable.deleteRow(index);
  });

  Logger::message(concat("TRN: gc #", ourTRNGcCount++, ' ', live, '-', freed,
                         freed != 0 ? concat('=', live - freed) : "",
                         " ms=", ourUptimeProvider.getUptimeMs() - startMs));
}

void collectGarbageIfDue(const LockHolder& lock) {
  if (++ourEndedThreadCount % THREAD_ENDS_PER_STRING_GC != 0) return;
  if (ourThreadsMerged && ourEndedThreadCount % THREAD_ENDS_PER_TRN_GC == 0 &&
      !ourOptions.isInternalOption("_disable_thread_gc")) {
    collectGarbageTRNs(lock);
  }
  StringPool::collectGarbageStrings(lock);
}

}  // namespace

void ThreadInfo::onThreadEnd(const LockHolder& lock) {
  requireDB().myThreadTable.changeRow(myThreadRow).myEndUptimeNs = ourUptimeProvider.getUptimeNs();
  playEvents(lock);
  // Frames are still open if the thread died of an exception, or was already running when tracing began.
  resetStackTrace(this, true);
  if (ourRecordingHooks.flushEndingThread != nullptr) ourRecordingHooks.flushEndingThread(lock, *this);

  ourAllThreadInfos.remove(this);
  addFinishedThread(lock, {myTRN, myThreadRow});
  collectGarbageIfDue(lock);
}
