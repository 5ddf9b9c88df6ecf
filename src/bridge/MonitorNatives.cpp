// The natives that start, stop and clear monitor profiling.

#include "bridge/CallbackNatives.h"
#include "bridge/LogMessage.h"
#include "options/Options.h"
#include "platform/Clocks.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "platform/JvmtiUtils.h"
#include "recording/Monitors.h"
#include "recording/RecordingClearing.h"
#include "threads/ThreadInfo.h"

namespace {

void switchEvents(jvmtiEventMode state) {
  for (const jvmtiEvent event : {JVMTI_EVENT_MONITOR_CONTENDED_ENTER, JVMTI_EVENT_MONITOR_CONTENDED_ENTERED,
                                 JVMTI_EVENT_MONITOR_WAIT, JVMTI_EVENT_MONITOR_WAITED}) {
    CHECK_JVMTI(ourJVMTI->SetEventNotificationMode(state, event, nullptr));
  }
}

// False if it is on already.
bool start(const LockHolder& lock) {
  if (isMonitorProfiling()) return false;
  clearMonitorDataImpl(lock);
  Monitors::ourEmptyCallback = ourOptions.isInternalOption("_monitors_empty_callback");
  Monitors::ourDisableMonitorProfilingBranch = ourOptions.isInternalOption("_monitors_legacy_disable");
  Monitors::ourEnableMonitorEventProbe = ourOptions.isInternalOption("_monitors_probe_enable");
  Monitors::ourNoStack = ourOptions.isInternalOption("_monitors_no_stack");
  ourStatus.set(STATUS_MONITORS);
  switchEvents(JVMTI_ENABLE);
  return true;
}

// False if it was off.
bool stop(const LockHolder& lock) {
  if (!isMonitorProfiling()) return false;
  switchEvents(JVMTI_DISABLE);
  // Once the bit is clear, the replay drops the begins of pauses, though not the ends that callbacks still append.
  playAllEvents(lock);
  ourStatus.clear(STATUS_MONITORS);
  Monitors::ourMonitorRecordingStopNs = getTimeNs();
  return true;
}

}  // namespace

CALLBACK_NATIVE(jstring, startMonitorProfiling)(JNIEnv* env, jclass) {
  return guardedOrAbort([&]() -> jstring {
    const bool hasStarted = start(LockHolder(&ourLock));
    if (!hasStarted) return newStringUTF(env, reportRefusal(env, "monitor profiling", "Already started"));
    writeLogMessage(env, "Monitor profiling started", "");
    return nullptr;
  });
}

CALLBACK_NATIVE(void, stopMonitorProfiling)(JNIEnv* env, jclass) {
  guardedOrAbort([&] {
    const bool hasStopped = stop(LockHolder(&ourLock));
    if (hasStopped) writeLogMessage(env, "Monitor profiling stopped", "");
  });
}

CALLBACK_NATIVE(void, clearMonitorData)(JNIEnv* env, jclass) {
  guardedOrAbort([&] {
    clearMonitorDataImpl(LockHolder(&ourLock));
    writeLogMessage(env, "Monitor data cleared", "");
  });
}
