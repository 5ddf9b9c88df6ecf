#pragma once

#include <jvmti.h>

#include <cstdint>

#include "foundation/RLock.h"
#include "foundation/RSet.h"
#include "foundation/Relaxed.h"
#include "threads/ThreadEvents.h"

class ThreadInfo;

// Measures how long threads are blocked on monitors and how long they wait on them. The affected thread queues an event
// at each end of such a pause, and the replay adds the pair to "monitor": one row per thread, stack, owner and class.
class Monitors {
 public:
  // Internal options, for finding out what the recording costs. Set at every start; any thread may read them.
  static inline constinit Relaxed<bool> ourEmptyCallback = false;
  static inline constinit Relaxed<bool> ourDisableMonitorProfilingBranch = false;  // leaves "monitor" empty
  static inline constinit Relaxed<bool> ourEnableMonitorEventProbe = false;  // "Thread block" and "Thread wait" rows
  static inline constinit Relaxed<bool> ourNoStack = false;                  // every row gets frame 1

  // By getTimeNs, not as uptime; 0 if there was none. These need ourLock.
  static inline int64_t ourMonitorRecordingStartNs = 0;
  static inline int64_t ourMonitorRecordingStopNs = 0;

  // The replay. Events that are replayed while monitor profiling is off are dropped.
  static void playMonitorEnterBegin(const LockHolder&, ThreadInfo& thread, const MonitorEnterBeginEvent& event);
  static void playMonitorEnterEnd(const LockHolder&, ThreadInfo& thread, const MonitorEnterEndEvent& event);

  // Moves the rows in which these threads paused to ourOldestFinishedThreads. As owners they stay.
  static void mergeMonitorUsage(const LockHolder&, const RSet<int>& trns);
  // Forgets all pauses: those in the table, those in buffers and those in progress.
  static void clearMonitorData(const LockHolder&);
};

// The JVMTI callbacks, guarded. They may take ourLock.
void JNICALL monitorContendedEnter(jvmtiEnv* jvmti, JNIEnv* env, jthread thread, jobject monitor);
void JNICALL monitorContendedEntered(jvmtiEnv* jvmti, JNIEnv* env, jthread thread, jobject monitor);
void JNICALL monitorWait(jvmtiEnv* jvmti, JNIEnv* env, jthread thread, jobject monitor, jlong timeout);
void JNICALL monitorWaited(jvmtiEnv* jvmti, JNIEnv* env, jthread thread, jobject monitor, jboolean timedOut);
