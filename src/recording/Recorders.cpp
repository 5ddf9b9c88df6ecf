/*
 * Connects the recorders to the thread code through the function pointers in ourRecordingHooks,
 * which cover replaying events, ending a thread and merging finished ones.
 */
#include "recording/Recorders.h"

#include "platform/JavaGlobals.h"
#include "recording/Exceptions.h"
#include "recording/Monitors.h"
#include "recording/ObjectEnumerator.h"
#include "threads/RecordingHooks.h"

namespace {

void flushEndingThread(const LockHolder& lock, ThreadInfo& thread) {
  ourObjectEnumerator->flushObjectAllocationDataForThread(lock, &thread);
}

void mergeFinishedThreads(const LockHolder& lock, const RSet<int>& trns) {
  // Takes no trns: it writes out and empties the whole map of ages, those of other threads
  // included.
  ourObjectEnumerator->flushCollectedObjectAgesToDB(lock);
  Monitors::mergeMonitorUsage(lock, trns);
  Exceptions::mergeExceptionUsage(lock, trns);
}

bool hasRecordedObjects(int trn) {
  return ourObjectEnumerator->hasObjectsOf(trn);
}

}  // namespace

void installRecorders() {
  // An existing enumerator is kept, since the tags of live objects are indices into its records.
  if (ourObjectEnumerator == nullptr) ourObjectEnumerator = new ObjectEnumerator;
  ourRecordingHooks = {
      .playExceptionEvent = Exceptions::playExceptionEvent,
      .playMonitorEnterBegin = Monitors::playMonitorEnterBegin,
      .playMonitorEnterEnd = Monitors::playMonitorEnterEnd,
      .flushEndingThread = flushEndingThread,
      .mergeFinishedThreads = mergeFinishedThreads,
      .hasRecordedObjects = hasRecordedObjects,
  };
}
