// The natives that start, stop and clear CPU profiling.

#include "bridge/CallbackNatives.h"
#include "bridge/CpuProfiling.h"
#include "bridge/LogMessage.h"
#include "instrument/ClassesBeforeAttach.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "probes/AutoProbes.h"
#include "threads/DataClearing.h"

namespace {

// Answers the text of a refusal, or an empty one.
RString start(JNIEnv* env, CpuMode mode, jstring settings) {
  const CpuModeNames* names = findCpuModeNames(mode);
  if (names == nullptr) return concat("Invalid mode: ", static_cast<int64_t>(mode));
  if (mode != CpuMode::Sampling && !canTraceCpu()) {
    return concat(names->title, " was disabled with startup option 'disabletracing' or 'disableall'");
  }

  const RString given = createRS(env, settings);
  RString applied;
  const RString reason = startCpuProfilingImpl(NoLock(), env, mode, settings != nullptr ? &given : nullptr, &applied);
  if (!reason.isEmpty()) return reportRefusal(env, names->phrase, reason);
  writeLogMessage(env, concat(names->title, " started"), applied);
  return {};
}

}  // namespace

CALLBACK_NATIVE(jstring, startCpuProfiling)(JNIEnv* env, jclass, jlong mode, jstring settings) {
  return guardedOrAbort([&] {
    const RString refusal = start(env, static_cast<CpuMode>(mode), settings);
    return refusal.isEmpty() ? nullptr : newStringUTF(env, refusal);
  });
}

CALLBACK_NATIVE(void, stopCpuProfiling)(JNIEnv* env, jclass, jboolean logIt) {
  guardedOrAbort([&] {
    const CpuModeNames* stopped = findCpuModeNames(stopCpuProfilingImpl(NoLock(), env));
    if (stopped != nullptr && logIt) writeLogMessage(env, concat(stopped->title, " stopped"), "");
  });
}

CALLBACK_NATIVE(void, clearCpuData)(JNIEnv* env, jclass) {
  guardedOrAbort([&] {
    {
      const LockHolder lock(&ourLock);
      clearCpuDataImpl(lock);
      clearAutoProbeEvents(lock);
    }
    writeLogMessage(env, "CPU profiling data cleared", "");
  });
}

CALLBACK_NATIVE(void, retransformClassesLoadedBeforeAgentAttached)(JNIEnv* env, jclass) {
  guardedOrAbort([&] { retransformClassesLoadedBeforeAgentAttached(NoLock(), env); });
}
