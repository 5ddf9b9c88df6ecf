/*
 * Settles and restarts the clocks of a thread's open traced frames, so that its CPU rows can be
 * brought up to date in mid-call. Each open frame from myTracingFrame outwards has its entry time
 * in myEntryTimes, the innermost last. A reset pops these times and charges the differences; a
 * restore fills in new ones. A reset comes first, then the restore, and in between the frames stay
 * open without entry times.
 */
#include "threads/Tracing.h"

#include <algorithm>

#include "foundation/Logger.h"
#include "options/Options.h"
#include "platform/Clocks.h"
#include "threads/Filter.h"
#include "threads/ThreadInfo.h"

namespace {

constexpr int MAX_TIME_JUMP_WARNINGS = 10;

int ourTimeJumpWarningCount = 0;

bool hasTracedStack(const ThreadInfo* thread) {
  return isTracing() && notNull(thread)->myTracingFrame != ThreadInfo::NO_FRAME;
}

int64_t readCpuTimeNs(const ThreadInfo* thread, bool isCurrentThread) {
  return isCurrentThread ? getCurrentThreadCpuTimeNs() : thread->getThreadCpuTimeNs();
}

bool isWallTimeFrame(int frame) {
  return Filter::isWallTime(RFrameStorage::getMethod(frame));
}

}  // namespace

bool isTracingDebugEnabled() {
  static const bool enabled = ourOptions.isDebug("tracing");
  return enabled;
}

void recordWholeStack(JNIEnv* env, ThreadInfo& thread, int generation, bool withLines, StackOccasion occasion) {
  const int64_t wallNs = getTimeNsForTracing();
  const int64_t cpuNs = getCurrentThreadCpuTimeNs();
  const int node = thread.nodeTree().fillCurrentNodeJVMTI_forTracing(env, withLines);
  // The complement marks a catch without a further field: node 7 is sent as -8. playMethodEnter1
  // turns it back and counts no invocation for it.
  thread.addEvent(MethodEnter1Event{occasion == StackOccasion::Catch ? ~node : node, wallNs, cpuNs, generation});
}

void reportTimeJump(int64_t nowNs, int64_t beforeNs, TimeDeltaSite site) {
  // The count is shared by all threads, so after ten warnings the whole process is silent.
  if (ourTimeJumpWarningCount >= MAX_TIME_JUMP_WARNINGS) return;
  ourTimeJumpWarningCount++;
  Logger::message(concat("warning: tracing time jump: (", static_cast<int>(site), "): ", nowNs, ' ', beforeNs));
}

void resetStackTrace(ThreadInfo* thread, bool isCurrentThread) {
  if (!hasTracedStack(thread)) return;
  resetStackTraceInPlayEvent(thread, getTimeNsForTracing(), readCpuTimeNs(thread, isCurrentThread));
}

void resetStackTraceInPlayEvent(ThreadInfo* thread, int64_t wallNs, int64_t cpuNs) {
  if (!hasTracedStack(thread)) return;
  // Entry times run out early if events were replayed since the last reset, with no restore in between.
  RVector<int64_t>& entryTimes = thread->myEntryTimes;
  // Times are inclusive: if the outer frame was entered at 10 and the inner one at 30, a reset at
  // 50 charges 20 to the inner and 40 to the outer.
  for (int frame = thread->myTracingFrame; frame > 0 && !entryTimes.isEmpty();
       frame = RFrameStorage::getParent(frame)) {
    const int64_t entryNs = entryTimes.pop();
    thread->getCpuProfilingRecord(frame).myTimeNs +=
        isWallTimeFrame(frame) ? getTimeDeltaNs(wallNs, entryNs, TimeDeltaSite::OpenWallTimeFrame)
                               : getTimeDeltaNs(cpuNs, entryNs, TimeDeltaSite::OpenCpuTimeFrame);
  }
  entryTimes.clear();
}

void restoreStackTrace(ThreadInfo* thread, bool isCurrentThread) {
  if (!hasTracedStack(thread)) return;
  restoreStackTraceInPlayEvent(thread, getTimeNsForTracing(), readCpuTimeNs(thread, isCurrentThread));
}

void restoreStackTraceInPlayEvent(ThreadInfo* thread, int64_t wallNs, int64_t cpuNs) {
  if (!hasTracedStack(thread)) return;
  RVector<int64_t>& entryTimes = thread->myEntryTimes;
  entryTimes.clear();
  for (int frame = thread->myTracingFrame; frame > 0; frame = RFrameStorage::getParent(frame)) {
    entryTimes.push(isWallTimeFrame(frame) ? wallNs : cpuNs);
  }
  // The walk goes from the innermost frame outwards, but pop must yield the innermost time first.
  std::reverse(entryTimes.begin(), entryTimes.end());
}

ClosedTracedFrames::ClosedTracedFrames(const LockHolder& lock) {
  // All replays first: if one fails, no frame has been closed.
  playAllEvents(lock);
  for (ThreadInfo* thread : ourAllThreadInfos) resetStackTrace(thread, false);
}

ClosedTracedFrames::~ClosedTracedFrames() {
  for (ThreadInfo* thread : ourAllThreadInfos) {
    // An exception that left this destructor would end the process. A thread that fails here loses
    // its traced stack, and the loop goes on to the others.
    try {
      restoreStackTrace(thread, false);
    } catch (...) {
      Logger::exceptionCaught();
      thread->resetTracedStack();
    }
  }
}
