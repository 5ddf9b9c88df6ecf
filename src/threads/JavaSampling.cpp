#include "threads/JavaSampling.h"

#include <algorithm>

#include "options/AgentState.h"
#include "platform/AgentSleep.h"
#include "platform/Clocks.h"
#include "platform/ExitGate.h"
#include "platform/Guards.h"
#include "platform/JvmtiUtils.h"
#include "platform/UptimeProvider.h"
#include "threads/CpuSettings.h"
#include "threads/Filter.h"
#include "threads/ThreadInfo.h"

namespace {

constexpr int IDLE_STEP_MS = 100;
constexpr int MAX_SAMPLED_DEPTH = 10000;
// A longer sample means that a clock is in trouble, or that the process was stopped.
constexpr int64_t MAX_SAMPLE_NS = 100 * NS_PER_SECOND - 1;
// A thread that stays in one frame counts as stuck while it uses at most this fraction of the time.
constexpr int STUCK_CPU_DIVISOR = 100;

bool needsSamples() {
  return isSampling() || allocationMode() == AllocationMode::SampledStacks;
}

// Calls visit(record, stack) for each live thread that has a record. ourLock keeps the records from being deleted.
template <typename Visitor>
void forEachStack(const LockHolder&, JNIEnv* env, Visitor visit) {
  LocalFrame references(env);
  JvmtiMemory<jvmtiStackInfo> stacks;
  jint count = 0;
  {
    const ExitGate::Passage passage;
    if (!TRY_JVMTI(notNull(ourJVMTI)->GetAllStackTraces(MAX_SAMPLED_DEPTH, stacks.out(), &count))) return;
  }
  references.reserve(count);

  for (const jvmtiStackInfo& stack : stacks.first(count)) {
    if ((stack.state & JVMTI_THREAD_STATE_ALIVE) == 0) continue;
    if (ThreadInfo* thread = getThreadInfoJVMTI(env, stack.thread)) visit(*thread, stack);
  }
}

// Sleeps in steps of at most IDLE_STEP_MS, with the chore after each: a sampling period of minutes must not hold the
// chore up longer than idling does.
void sleepWithChores(JNIEnv* env, int ms) {
  for (int left = ms; left > 0; left -= IDLE_STEP_MS) {
    sleepOnAgentThread(std::min(left, IDLE_STEP_MS));
    if (ourSamplerChore != nullptr) ourSamplerChore(env);
  }
}

void sleepAndSample(JNIEnv* env) {
  if (!needsSamples()) return sleepWithChores(env, IDLE_STEP_MS);

  const int64_t sleepStartNs = getTimeNs();
  sleepWithChores(env, ourSamplingSettings.periodMs);
  const int64_t periodNs = getTimeNs() - sleepStartNs;

  const LockHolder lock(&ourLock);
  if (!needsSamples()) return;
  forEachStack(lock, env, [&](ThreadInfo& thread, const jvmtiStackInfo& stack) {
    if (thread.mySkip) return;
    const int frame = RFrameStorage::fillCurrentFrameJVMTIForSampling(env, stack);
    thread.mySampledFrame = frame;
    // Under the other CPU modes the sample serves allocation recording alone.
    if (frame > 0 && isSampling()) doThreadSample(&thread, frame, periodNs);
  });
}

bool isStillStuck(const ThreadInfo& thread, int frame, int64_t cpuNs, int64_t uptimeNs) {
  if (thread.myStateFrame != frame || thread.myStateUptimeNs == -1) return false;
  const int64_t usedNs = cpuNs - thread.myStateCpuNs;
  const int64_t elapsedNs = uptimeNs - thread.myStateUptimeNs;
  return usedNs >= 0 && elapsedNs >= 1 && usedNs <= elapsedNs / STUCK_CPU_DIVISOR;
}

}  // namespace

void JNICALL sampler_thread_entry(jvmtiEnv* jvmti, JNIEnv* env, void*) {
  guardedOrAbort([&] { R_ASSERT(jvmti == ourJVMTI); });
  for (;;) guardedOrAbort([&] { sleepAndSample(env); });
}

void doThreadSample(ThreadInfo* thread, int frame, int64_t periodNs) {
  const int64_t cpuNs = thread->getThreadCpuTimeNs();
  const int64_t previousCpuNs = std::exchange(thread->myLastSampleCpuNs, cpuNs);
  int64_t chargeNs = previousCpuNs != 0 ? cpuNs - previousCpuNs : 0;

  for (DB& db = requireDB(); frame > 0; frame = RFrameStorage::getParent(frame)) {
    if (Filter::isWallTime(RFrameStorage::getMethod(frame))) chargeNs = std::max(chargeNs, periodNs);
    // Even without a charge, the thread-frame row tells where the thread has been.
    const int tfi = thread->getTFI(frame);
    if (chargeNs >= 1 && chargeNs <= MAX_SAMPLE_NS) db.myCpuProfilingTable.changeRow(tfi).myTimeNs += chargeNs;
  }
}

void sampleThreadStatesJVMTI(const LockHolder& lock, JNIEnv* env, TelemetryRecord* record) {
  notNull(record);
  forEachStack(lock, env, [&](ThreadInfo& thread, const jvmtiStackInfo& stack) {
    if (thread.myIsAgentServiceThread) return thread.resetStatePeriod();
    _ThreadState entry{.state = stack.state};
    doThreadStateSample(&thread, RFrameStorage::fillCurrentFrameJVMTIForSampling(env, stack), &entry);
    record->myThreadStates.push(entry);
  });
}

void doThreadStateSample(ThreadInfo* thread, int frame, _ThreadState* entry) {
  const int64_t cpuNs = thread->getThreadCpuTimeNs();
  entry->trn = thread->myTRN;
  entry->frame = std::max(frame, 0);
  entry->cpuTimeNs = cpuNs;

  const int64_t uptimeNs = ourUptimeProvider.getUptimeNs();
  if (isStillStuck(*thread, frame, cpuNs, uptimeNs)) return;
  thread->myStateFrame = frame;
  thread->myStateCpuNs = cpuNs;
  thread->myStateUptimeNs = uptimeNs;
}
