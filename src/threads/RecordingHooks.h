#pragma once

#include "foundation/RLock.h"
#include "foundation/RSet.h"
#include "threads/ThreadEvents.h"

class ThreadInfo;

// What the replay and the end of a thread need from the recorders of monitors, exceptions and allocations.
// Filled at start-up, before any event is enabled. All run under ourLock; an empty slot is passed over.
struct RecordingHooks {
  void (*playExceptionEvent)(const LockHolder&, ThreadInfo&, const ExceptionEvent&) = nullptr;
  void (*playMonitorEnterBegin)(const LockHolder&, ThreadInfo&, const MonitorEnterBeginEvent&) = nullptr;
  void (*playMonitorEnterEnd)(const LockHolder&, ThreadInfo&, const MonitorEnterEndEvent&) = nullptr;

  // After a thread's last replay: the last chance to turn its nodes into frames.
  void (*flushEndingThread)(const LockHolder&, ThreadInfo&) = nullptr;
  // Before the thread-frame rows of these finished threads move to ourOldestFinishedThreads.
  void (*mergeFinishedThreads)(const LockHolder&, const RSet<int>& trns) = nullptr;
  // Whether a heap dump would name the thread as the allocator of an object.
  bool (*hasRecordedObjects)(int trn) = nullptr;
};

inline constinit RecordingHooks ourRecordingHooks;
