// The natives that traced methods report to. They run on every call, and normally only read a clock and append an event
// to the thread's own buffer.

#include "bridge/CallbackNatives.h"
#include "foundation/Logger.h"
#include "instrument/Instrumentation.h"
#include "options/AgentState.h"
#include "platform/Clocks.h"
#include "platform/Guards.h"
#include "platform/JavaGlobals.h"
#include "threads/CpuTracingPseudoLock.h"
#include "threads/Filter.h"
#include "threads/ThreadInfo.h"
#include "threads/Tracing.h"

namespace {

// Any other token is the address of the thread's record. These constants are in Callback.java too.
constexpr jlong TOKEN_NOT_TRACING = 0;
constexpr jlong TOKEN_SKIPPED = 1;
constexpr int ADAPTIVE_TRACING_CACHE_CAPACITY = 8'000'000;

// Tracing starts in the live phase, which lasts until after VMDeath. To ask the JVM would cost as much as the clock.
bool isTracingLive() {
  return isTracing() && !ourVMDeathCalled;
}

ThreadInfo* unlessSkipped(ThreadInfo* thread) {
  return thread != nullptr && !thread->mySkip ? thread : nullptr;
}

ThreadInfo* findTracedThread(JNIEnv* env, jlong token = TOKEN_NOT_TRACING) {
  if (token == TOKEN_NOT_TRACING || token == TOKEN_SKIPPED) return unlessSkipped(getThreadInfoJVMTI(env, nullptr));
  return unlessSkipped(reinterpret_cast<ThreadInfo*>(static_cast<intptr_t>(token)));
}

// Answers the current generation. A thread begins each with its whole stack.
int joinGeneration(ThreadInfo& thread) {
  const int generation = ourCpuTracingGeneration;
  if (thread.myTracingGeneration != generation) [[unlikely]] {
    thread.myTracingGeneration = generation;
    thread.restartTracing();
  }
  return generation;
}

int64_t readClockOf(int method) {
  return Filter::isWallTime(method) ? getTimeNsForTracing() : getCurrentThreadCpuTimeNs();
}

[[gnu::cold]] void excludeByAdaptiveTracing(JNIEnv* env, int method) {
  const jmethodID exclude = notNull(env->GetStaticMethodID(ourClassCoreGlobalRef, "excludeByAdaptiveTracing", "(I)V"));
  env->CallStaticVoidMethod(ourClassCoreGlobalRef, exclude, jint{method});
  // The stack may have overflowed. The method's next call tries again.
  if (env->ExceptionCheck()) env->ExceptionClear();
}

jlong enterMethod(JNIEnv* env, int method) {
  if (!isTracingLive()) return TOKEN_NOT_TRACING;
  if (methodHasFlag(method, METHOD_EXCLUDED_BY_ADAPTIVE_TRACING)) [[unlikely]] {
    if (method < ADAPTIVE_TRACING_CACHE_CAPACITY) excludeByAdaptiveTracing(env, method);
    return TOKEN_SKIPPED;
  }
  ThreadInfo* thread = findTracedThread(env);
  if (thread == nullptr) return TOKEN_SKIPPED;

  const int line = canSetLineNumbers() ? thread->myLine.get() : 0;
  thread->myLine = 0;

  // Whoever has raised the brake may be about to begin a generation, so that is read afterwards.
  const LockHolder brake(CpuTracingPseudoLock::lockIfRaised());
  const int generation = joinGeneration(*thread);
  if (thread->myTracingStarted.load(std::memory_order_relaxed)) [[likely]] {
    thread->addEvent(MethodEnter2Event{method, readClockOf(method), generation, line});
  } else {
    recordWholeStack(env, *thread, generation, canSetLineNumbers(), StackOccasion::Entry);
  }
  return reinterpret_cast<intptr_t>(thread);
}

void exitMethod(JNIEnv* env, int method, jlong token) {
  ThreadInfo* thread = isTracingLive() ? findTracedThread(env, token) : nullptr;
  if (thread == nullptr) return;
  thread->myLine = 0;

  const LockHolder brake(CpuTracingPseudoLock::lockIfRaised());
  const int generation = joinGeneration(*thread);
  if (thread->myTracingStarted.load(std::memory_order_relaxed)) [[likely]] {
    thread->addEvent(MethodExitEvent{method, readClockOf(method), generation});
  }
}

// An exception is leaving the method into which the probe CpuTracingSupport is woven. That method reports no exit, so
// this reports it in its place: its time ends here, and what follows belongs to its caller.
void exitMethodByException(JNIEnv* env) {
  ThreadInfo* thread = isTracingLive() ? findTracedThread(env) : nullptr;
  // Nor is there an open frame to leave before the thread's next traced entry.
  if (thread == nullptr || !thread->myTracingStarted.load(std::memory_order_relaxed)) return;
  const int method = thread->nodeTree().getProbedMethodIndex(env);
  if (method == 0) [[unlikely]] {
    // Then the stack is recorded afresh at the next traced entry.
    thread->restartTracing();
    return;
  }
  // As for a return: a method that was excluded at its entry has no frame to leave.
  if (!methodHasFlag(method, METHOD_INSTRUMENTED) || methodHasFlag(method, METHOD_EXCLUDED_BY_ADAPTIVE_TRACING)) return;
  exitMethod(env, method, reinterpret_cast<intptr_t>(thread));
}

}  // namespace

CALLBACK_NATIVE(jlong, zfxMethodEntry0)(JNIEnv* env, jclass, jint method) {
  return guardedOrAbort([&] { return enterMethod(env, method); });
}

CALLBACK_NATIVE(void, zfxMethodExit0)(JNIEnv* env, jclass, jint method, jlong token) {
  guardedOrAbort([&] { exitMethod(env, method, token); });
}

CALLBACK_NATIVE(void, zfxMethodLine0)(JNIEnv* env, jclass, jint line) {
  guardedOrAbort([&] {
    if (ThreadInfo* thread = findTracedThread(env)) thread->myLine = line;
  });
}

CALLBACK_NATIVE(void, onUncaughtException)(JNIEnv* env, jclass) {
  guardedOrAbort([&] { exitMethodByException(env); });
}
