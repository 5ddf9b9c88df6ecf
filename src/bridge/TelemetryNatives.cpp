// The natives that store telemetry points, and switch the telemetry of stacks and exceptions.

#include "bridge/CallbackNatives.h"
#include "bridge/CheckArguments.h"
#include "bridge/LogMessage.h"
#include "bridge/RequireAgent.h"
#include "options/Options.h"
#include "probes/ClassLoadingProbe.h"
#include "recording/Exceptions.h"
#include "recording/Telemetry.h"
#include "threads/ThreadInfo.h"

namespace {

// Answers whether the bit has changed.
bool switchStatusBit(int64_t bit, bool isOn) {
  // The old state is read and the new one set under one lock. If two threads switch the same bit
  // on at once, only one of them is told that it changed.
  const LockHolder lock(&ourLock);
  const bool wasOn = ourStatus.has(bit);
  if (isOn) {
    ourStatus.set(bit);
  } else {
    ourStatus.clear(bit);
  }
  // What threads do until the next sample is not seen, so none can be said to have been stuck throughout.
  if (bit == STATUS_STACK_TELEMETRY && !isOn) {
    for (ThreadInfo* thread : ourAllThreadInfos) thread->resetStatePeriod();
  }
  // Switching on a bit that is off answers true, and switching it on again answers false.
  return isOn != wasOn;
}

// The message is written only for a real change, so repeated calls do not fill the log. The lock
// is already released by then, because it ends with switchStatusBit.
void switchTelemetry(JNIEnv* env, int64_t bit, bool isOn, const char* message) {
  guardedOrAbort([&] {
    if (switchStatusBit(bit, isOn)) writeLogMessage(env, message, "");
  });
}

}  // namespace

CALLBACK_NATIVE(void, enableStackTelemetry)(JNIEnv* env, jclass) {
  switchTelemetry(env, STATUS_STACK_TELEMETRY, true, "Stack telemetry enabled");
}

CALLBACK_NATIVE(void, disableStackTelemetry)(JNIEnv* env, jclass) {
  switchTelemetry(env, STATUS_STACK_TELEMETRY, false, "Stack telemetry disabled");
}

CALLBACK_NATIVE(void, enableExceptionTelemetry)(JNIEnv* env, jclass) {
  switchTelemetry(env, STATUS_EXCEPTION_TELEMETRY, true, "Exception telemetry enabled");
}

CALLBACK_NATIVE(void, disableExceptionTelemetry)(JNIEnv* env, jclass) {
  switchTelemetry(env, STATUS_EXCEPTION_TELEMETRY, false, "Exception telemetry disabled");
}

CALLBACK_NATIVE(void, clearExceptions)(JNIEnv* env, jclass) {
  guardedOrAbort([&] {
    // The holder is a temporary that lives until the end of this statement, so the lock is free
    // again before the message is written.
    Exceptions::clearExceptions(LockHolder(&ourLock));
    writeLogMessage(env, "Exceptions cleared", "");
  });
}

CALLBACK_NATIVE(void, storeTelemetryRecord)
(JNIEnv* env, jclass, jintArray constants, jintArray values, jintArray keys, jintArray keyValues) {
  TelemetryMeasurement measurement;
  // Copies the four arrays and checks that they fit together. This is only defined here;
  // checkArguments receives it below.
  const auto read = [&] {
    fillVectorFromJArray(env, &measurement.constants, constants);
    fillVectorFromJArray(env, &measurement.values, values);
    fillVectorFromJArray(env, &measurement.keys, keys);
    fillVectorFromJArray(env, &measurement.keyValues, keyValues);
    R_ASSERT(measurement.isWellFormed());
  };
  guardedOrAbort([&] {
    // The order matters: without the agent the arrays are not even read. The copying is also
    // finished before ourLock is taken, which keeps that JNI work out of the locked section.
    if (!requireAgent(env) || !checkArguments(env, read)) return;
    const LockHolder lock(&ourLock);
    // The pending class unloads go to the database before the point is stored, and under the same
    // lock, so no other holder of it comes between the two.
    ClassLoadingProbe::flushUnloadedClassesToDB(lock);
    storeTelemetryPoint(lock, env, measurement);
    if (ourOptions.isInternalOption("_crash_in_telemetry")) Logger::error("forced crash (_crash_in_telemetry)");
  });
}
