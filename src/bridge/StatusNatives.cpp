// What the Java half polls: the agent's state and settings, the clocks and the figures of the process.
// The natives that only read a value cannot fail, and have no guard.

#include "bridge/CallbackNatives.h"
#include "bridge/RequireAgent.h"
#include "options/Options.h"
#include "options/RecordingState.h"
#include "platform/Clocks.h"
#include "platform/ExitGate.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "platform/JvmtiUtils.h"
#include "platform/ProcessInfo.h"
#include "platform/UptimeProvider.h"

// Read without ourLock, so a change that another thread is just making may or may not be in the
// answer.
CALLBACK_NATIVE(jlong, getStatus)(JNIEnv*, jclass) {
  return ourStatus.get();
}

CALLBACK_NATIVE(jlong, getCapabilities)(JNIEnv*, jclass) {
  return ourCapabilities.get();
}

CALLBACK_NATIVE(jint, getTelemetryPeriodMs)(JNIEnv*, jclass) {
  return ourOptions.settings().telemetryPeriodMs;
}

CALLBACK_NATIVE(jint, getAllocationRecordingSettingsRecordEach)(JNIEnv*, jclass) {
  return ourAllocationRecordingSettings.recordEach;
}

CALLBACK_NATIVE(jint, getAllocationRecordingSettingsSizeLimit)(JNIEnv*, jclass) {
  return ourAllocationRecordingSettings.sizeLimit;
}

CALLBACK_NATIVE(jint, getPhase)(JNIEnv* env, jclass) {
  return guarded(env, []() -> jint {
    // Zeroed, so that the answer is defined even if GetPhase does not write one. A missing JVMTI
    // environment is caught by notNull, which is why this getter has a guard.
    jvmtiPhase phase{};
    notNull(ourJVMTI)->GetPhase(&phase);
    return phase;
  });
}

CALLBACK_NATIVE(jboolean, isIBM)(JNIEnv*, jclass) {
  return ourIsIBM;
}

CALLBACK_NATIVE(jstring, getDatabaseStatistics)(JNIEnv* env, jclass) {
  // Without the agent there is no database to ask: the answer is null, with the exception from
  // requireAgent pending.
  return guardedOrAbort([&]() -> jstring {
    if (!requireAgent(env)) return nullptr;
    const LockHolder holder(&ourLock);
    return newStringUTF(env, ourDB->getStatistics());
  });
}

// False means that the internal option has switched this off and no collection was requested. True
// comes only after ForceGarbageCollection has returned without an error.
CALLBACK_NATIVE(jboolean, forceGarbageCollectionJVMTI)(JNIEnv*, jclass) {
  return guardedOrAbort([] {
    if (ourOptions.isInternalOption("_no_jvmti_gc")) return false;
    // Held until the lambda returns, and so for the whole collection.
    const ExitGate::Passage passage;
    CHECK_JVMTI(notNull(ourJVMTI)->ForceGarbageCollection());
    return true;
  });
}

CALLBACK_NATIVE(jlong, getUptimeMs)(JNIEnv*, jclass) {
  return ourUptimeProvider.getUptimeMs();
}

// The correction is made under ourLock, which the holder proves to the callee, while getUptimeMs
// reads without taking it here.
CALLBACK_NATIVE(void, correctUptimeMs)(JNIEnv*, jclass, jlong referenceMs) {
  guardedOrAbort([&] {
    const LockHolder holder(&ourLock);
    ourUptimeProvider.correctUptimeMs(holder, referenceMs);
  });
}

CALLBACK_NATIVE(jlong, getTimeNsForTracing)(JNIEnv*, jclass) {
  return getTimeNsForTracing();
}

CALLBACK_NATIVE(jlong, getProcessCpuTimeNs)(JNIEnv*, jclass, jboolean systemOnly) {
  // A jboolean is a whole byte, and only the value 1 counts as true here.
  return getProcessCpuTimeNs(systemOnly == JNI_TRUE);
}

CALLBACK_NATIVE(jlong, getProcessMemoryUsage)(JNIEnv*, jclass) {
  // The function itself is the guarded body; unlike the plain getters, it runs under a guard.
  return guardedOrAbort(getProcessMemoryUsage);
}

CALLBACK_NATIVE(jlong, getProcessPhysicalMemoryUsage)(JNIEnv*, jclass) {
  return guardedOrAbort(getProcessPhysicalMemoryUsage);
}

// These three work on process handles, which Linux does not have.

CALLBACK_NATIVE(void, registerProcessExitListener)(JNIEnv*, jclass, jlong, jint) {}

// The answer is null and not an empty array, so the Java side must expect null.
CALLBACK_NATIVE(jintArray, getExitedProcesses)(JNIEnv*, jclass) {
  return nullptr;
}

CALLBACK_NATIVE(jint, getProcessID)(JNIEnv*, jclass, jlong) {
  return 0;
}
