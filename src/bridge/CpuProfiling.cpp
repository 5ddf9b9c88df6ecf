#include "bridge/CpuProfiling.h"

#include "foundation/Logger.h"
#include "instrument/CallbackRedefinition.h"
#include "instrument/ClassesBeforeAttach.h"
#include "instrument/LineReporting.h"
#include "options/RecordingState.h"
#include "platform/JNIUtils.h"
#include "platform/JavaGlobals.h"
#include "platform/UptimeProvider.h"
#include "probes/AutoProbes.h"
#include "threads/CountingSupport.h"
#include "threads/CpuTracingPseudoLock.h"
#include "threads/DataClearing.h"
#include "threads/Filter.h"
#include "threads/ThreadInfo.h"
#include "threads/Tracing.h"

namespace {

constexpr CpuModeNames CPU_MODES[] = {
    {CpuMode::Sampling, "CPU sampling", "CPU sampling", "sampling"},
    {CpuMode::Tracing, "CPU tracing", "CPU tracing", "tracing"},
    {CpuMode::CallCounting, "Call counting", "call counting", "call counting"},
};

bool isInstrumented(CpuMode mode) {
  return mode == CpuMode::Tracing || mode == CpuMode::CallCounting;
}

// Answers the reason for a refusal, or an empty text.
RString enterMode(CpuMode mode, const RString* settingsText, RString* outSettings) {
  const LockHolder lock(&ourLock);
  const CpuTracingPseudoLock raised(lock);
  if (isCpuProfiling()) return concat("CPU profiling (", findCpuModeNames(cpuMode())->kind, ") already started");

  clearCpuDataImpl(lock);
  clearAutoProbeEvents(lock);
  RString applied = readCpuProfilingSettingsAndReloadFilters(mode, settingsText);
  if (outSettings != nullptr) *outSettings = std::move(applied);

  // The generation first: a native that sees the new mode must not record under the old one.
  ourCpuTracingGeneration += 1;
  ourWithCpuTracingResults = mode == CpuMode::Tracing;
  enterCpuMode(mode);
  return {};
}

// Answers the mode that was left.
CpuMode leaveMode() {
  const LockHolder lock(&ourLock);
  const CpuTracingPseudoLock raised(lock);
  const CpuMode mode = cpuMode();
  if (mode == CpuMode::None) return mode;

  ourCpuProfilingStopNs = ourUptimeProvider.getUptimeNs();
  for (ThreadInfo* thread : ourAllThreadInfos) {
    thread->playEvents(lock);
    resetStackTrace(thread, false);
    thread->resetTracedStack();
  }
  leaveCpuMode();
  ourCpuTracingGeneration += 1;
  return mode;
}

void setupTracing(const NoLock&, JNIEnv* env) {
  Logger::message("Setting up tracing...");
  const jmethodID method = notNull(env->GetStaticMethodID(ourClassCoreGlobalRef, "setupTracing", "()Z"));
  ourTracingCanSetLineNumbers = env->CallStaticBooleanMethod(ourClassCoreGlobalRef, method) == JNI_TRUE;
  assertJNI(env);
  if (!ourTracingCanSetLineNumbers) Logger::message("warning: lines not available (no Unsafe)");
}

}  // namespace

const CpuModeNames* findCpuModeNames(CpuMode mode) {
  for (const CpuModeNames& names : CPU_MODES) {
    if (names.mode == mode) return &names;
  }
  return nullptr;
}

RString startCpuProfilingImpl(const NoLock& noLock, JNIEnv* env, CpuMode mode, const RString* settingsText,
                              RString* outSettings) {
  notNull(env);
  R_ASSERT(findCpuModeNames(mode) != nullptr);
  if (mode == CpuMode::CallCounting && !CountingSupportBase::ensureUnsafeCreated(noLock, env)) {
    return "call counting is not available in this JVM";
  }

  if (RString refusal = enterMode(mode, settingsText, outSettings); !refusal.isEmpty()) return refusal;
  if (mode == CpuMode::Tracing) {
    setupTracing(noLock, env);
    retransformClassesWithLargeMethods(env);
  }
  if (isInstrumented(mode)) redefineCallback(noLock, env);
  if (isModeAutoProbesActive()) retransformAutoProbes(noLock, env);
  if (isInstrumented(mode)) retransformClassesLoadedBeforeAgentAttached(noLock, env);
  return {};
}

CpuMode stopCpuProfilingImpl(const NoLock& noLock, JNIEnv* env) {
  notNull(env);
  const CpuMode mode = leaveMode();
  if (isInstrumented(mode)) redefineCallback(noLock, env);
  if (mode == CpuMode::Tracing) retransformClassesWithLargeMethods(env);
  if (activatesAutoProbes(mode)) retransformAutoProbes(noLock, env);
  return mode;
}
