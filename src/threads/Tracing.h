#pragma once

#include <jni.h>

#include <cstdint>

#include "foundation/RLock.h"
#include "foundation/Relaxed.h"

class ThreadInfo;

// The clocks of a thread's open traced frames. Everything here needs ourLock unless said otherwise.

// Advanced whenever CPU profiling starts, stops or is cleared. Tracing events carry it, and those of an earlier
// generation are not counted. Any thread may read it.
inline constinit Relaxed<int32_t> ourCpuTracingGeneration = 0;

// The debug switch "tracing". Any thread.
bool isTracingDebugEnabled();

enum class StackOccasion { Entry, Catch };

// Gives the replay the calling thread's whole traced stack to go on from. For the owner of the record; needs no lock.
void recordWholeStack(JNIEnv* env, ThreadInfo& thread, int generation, bool withLines, StackOccasion occasion);

// Where a time difference was taken; the number appears in the warning about a clock that went backwards.
enum class TimeDeltaSite { MethodExit = 1, OpenCpuTimeFrame, OpenWallTimeFrame };

// Logs the first few of these.
[[gnu::cold]] void reportTimeJump(int64_t nowNs, int64_t beforeNs, TimeDeltaSite site);

// Never negative.
inline int64_t getTimeDeltaNs(int64_t nowNs, int64_t beforeNs, TimeDeltaSite site) {
  if (nowNs >= beforeNs) return nowNs - beforeNs;
  reportTimeJump(nowNs, beforeNs, site);
  return 0;
}

// These four do nothing unless CPU tracing is on. None of them changes which frames are open.

// Charges every open frame as if its call returned now, and empties the entry times.
void resetStackTrace(ThreadInfo* thread, bool isCurrentThread);
void resetStackTraceInPlayEvent(ThreadInfo* thread, int64_t wallNs, int64_t cpuNs);
// Lets every open frame be measured from now.
void restoreStackTrace(ThreadInfo* thread, bool isCurrentThread);
void restoreStackTraceInPlayEvent(ThreadInfo* thread, int64_t wallNs, int64_t cpuNs);

// For writing the CPU tables while calls are in progress. Replays all buffers and charges the open traced frames of all
// threads; at the end of the scope, however it is left, they are measured on.
class [[nodiscard]] ClosedTracedFrames {
 public:
  explicit ClosedTracedFrames(const LockHolder&);
  ~ClosedTracedFrames();

  ClosedTracedFrames(const ClosedTracedFrames&) = delete;
  ClosedTracedFrames& operator=(const ClosedTracedFrames&) = delete;
};
