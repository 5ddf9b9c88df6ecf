// The players of method entries and exits, which keep a thread's traced stack and fill its CPU profiling rows.

#include "foundation/Logger.h"
#include "threads/AdaptiveTracing.h"
#include "threads/ThreadInfo.h"
#include "threads/Tracing.h"

void ThreadInfo::resetTracedStack() {
  myTracingFrame = NO_FRAME;
  myEntryTimes.clear();
  myLastExceptionID = 0;
  myLastExceptionRecord = 0;
}

void ThreadInfo::playMethodEnter1(int node, int64_t wallNs, int64_t cpuNs, int generation) {
  const bool isCurrent = generation == ourCpuTracingGeneration;
  // An exception hides exits, so the stack is rebuilt after each. The callers keep the time they have had so far.
  if (isCurrent && myStackGeneration == generation) resetStackTraceInPlayEvent(this, wallNs, cpuNs);

  // Not through resetTracedStack: a `finally` block must not make the thread forget the exception that it rethrows.
  const bool isCatch = node < 0;
  myEntryTimes.clear();
  myTracingFrame = getFrameFromNode(isCatch ? ~node : node);
  myStackGeneration = generation;
  restoreStackTraceInPlayEvent(this, wallNs, cpuNs);
  if (isCurrent && !isCatch) getCpuProfilingRecord(myTracingFrame).myInvocationCount++;
}

void ThreadInfo::playMethodEnter2(int method, int64_t timeNs, int generation, int line) {
  if (!canFollow(generation)) return dropTracingEvent("p_m_enter", method, generation);

  const int callee = RFrameStorage::getChild(myTracingFrame, method, line);
  myEntryTimes.push(timeNs);
  myTracingFrame = callee;
  getCpuProfilingRecord(callee).myInvocationCount++;
}

void ThreadInfo::playMethodExit(int method, int64_t timeNs, int generation) {
  if (!canFollow(generation)) return dropTracingEvent("p_m_exit", method, generation);
  if (RFrameStorage::getMethod(myTracingFrame) != method && !unwindTo(method)) return;

  const int exited = myTracingFrame;
  if (myEntryTimes.isEmpty()) [[unlikely]] {
    resetTracedStack();
    Logger::message(concat("warning: p_m_exit: 4: ", method, ' ', exited, "->", myTracingFrame, " name=", getName()));
    return;
  }

  myTracingFrame = RFrameStorage::getParent(exited);
  const int64_t elapsedNs = getTimeDeltaNs(timeNs, myEntryTimes.pop(), TimeDeltaSite::MethodExit);
  getCpuProfilingRecord(exited).myTimeNs += elapsedNs;
  addAdaptiveTracingCall(method, elapsedNs);
}

inline bool ThreadInfo::canFollow(int generation) const {
  return generation == ourCpuTracingGeneration && myTracingFrame != NO_FRAME;
}

[[gnu::cold]] void ThreadInfo::dropTracingEvent(const char* kind, int method, int generation) {
  resetTracedStack();
  const int current = ourCpuTracingGeneration;
  if (generation != current) {
    Logger::message(concat("warning: ", kind, ": 1: ", method, " event_gen: ", generation, " current: ", current));
  } else if (isTracingDebugEnabled()) {
    Logger::message(concat("warning: ", kind, ": 2: ", method));
  }
}

// A method that is excluded while it runs may never report its exit. Pops such frames until the method's own is on
// top. If that fails, the stack is given up.
[[gnu::cold]] bool ThreadInfo::unwindTo(int method) {
  for (int open = 0; (open = RFrameStorage::getMethod(myTracingFrame)) != method;) {
    if (!methodHasFlag(open, METHOD_EXCLUDED_BY_ADAPTIVE_TRACING)) {
      resetStackTrace(this, false);
      resetTracedStack();
      Logger::message(concat("warning: p_m_exit: 3_2: ", method, " expected: ", open));
      return false;
    }

    if (isTracingDebugEnabled()) Logger::message(concat("p_m_exit: 3: ", method, " skipping excluded: ", open));
    if (!myEntryTimes.isEmpty()) myEntryTimes.pop();
    const int caller = RFrameStorage::getParent(myTracingFrame);
    if (myEntryTimes.isEmpty() || caller <= 0) {
      resetTracedStack();
      Logger::message(concat("warning: p_m_exit: 3_1: ", method, " _frame=", caller, " size1=", myEntryTimes.size()));
      return false;
    }
    myTracingFrame = caller;
  }
  return true;
}
