// The natives that start, stop and clear allocation recording, and the one that instrumented code reports to.

#include "bridge/CallbackNatives.h"
#include "bridge/LogMessage.h"
#include "instrument/CallbackRedefinition.h"
#include "instrument/ClassesBeforeAttach.h"
#include "options/Options.h"
#include "options/RecordingState.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "platform/JvmtiUtils.h"
#include "platform/UptimeProvider.h"
#include "recording/AllocationRecording.h"
#include "recording/RecordingClearing.h"
#include "threads/CountingSupport.h"
#include "threads/ThreadInfo.h"

namespace {

// Null unless the value is one of the three modes.
const char* findModeName(AllocationMode mode) {
  switch (mode) {
    case AllocationMode::ExactStacks:
      return "exact stacks";
    case AllocationMode::SampledStacks:
      return "sampled stacks";
    case AllocationMode::ObjectCounting:
      return "object counting";
    default:
      return nullptr;
  }
}

// The first fault of a request, or an empty text.
RString validate(AllocationMode mode, int recordEach, int sizeLimit) {
  if (findModeName(mode) == nullptr) return concat("Bad mode: ", static_cast<int64_t>(mode));
  if (!canRecordAllocations()) {
    return "Object allocation recording disabled with startup option 'disablealloc' or 'disableall'";
  }
  if (mode == AllocationMode::ObjectCounting) return {};
  if (recordEach < 0) return concat("Incorrect value passed for 'recordEach': ", recordEach);
  if (sizeLimit < 0) return concat("Incorrect value passed for 'sizeLimit': ", sizeLimit);
  return {};
}

// Without the JVM's sampling, the event only reports what the JVM allocates for itself, which is not counted.
void switchEvent(AllocationMode mode, jvmtiEventMode state) {
  if (hasHeapSampling()) {
    CHECK_JVMTI(ourJVMTI->SetEventNotificationMode(state, JVMTI_EVENT_SAMPLED_OBJECT_ALLOC, nullptr));
  } else if (mode != AllocationMode::ObjectCounting) {
    CHECK_JVMTI(ourJVMTI->SetEventNotificationMode(state, JVMTI_EVENT_VM_OBJECT_ALLOC, nullptr));
  }
}

// Answers the reason for a refusal, or an empty text.
RString enterMode(JNIEnv* env, AllocationMode mode, int recordEach, int sizeLimit) {
  if (mode == AllocationMode::ObjectCounting && !CountingSupportBase::ensureUnsafeCreated(NoLock(), env)) {
    return "object counting is not available in this JVM";
  }
  const LockHolder lock(&ourLock);
  if (isAllocationRecording()) return concat("already started (", findModeName(allocationMode()), ')');
  // The start-up refuses an interval that the JVM would; what it refuses all the same changes nothing here.
  if (hasHeapSampling()) {
    const int interval = ourOptions.getInternalInt("_heap_sampling_interval", 0);
    if (const jvmtiError error = ourJVMTI->SetHeapSamplingInterval(interval); error != JVMTI_ERROR_NONE) {
      return concat("the JVM refused the heap sampling interval ", interval, ": ", getJvmtiErrorName(error));
    }
  }

  ourAllocationRecordingHasEverStarted = true;
  clearAllocationDataImpl(lock);
  if (mode != AllocationMode::ObjectCounting) {
    ourAllocationRecordingSettings.recordEach = recordEach;
    ourAllocationRecordingSettings.sizeLimit = sizeLimit;
  }
  if (mode == AllocationMode::SampledStacks) {
    for (ThreadInfo* thread : ourAllThreadInfos) thread->mySampledFrame = ThreadInfo::NO_FRAME;
  }
  enterAllocationMode(mode);
  switchEvent(mode, JVMTI_ENABLE);
  return {};
}

// Answers the mode that was left, which may be None.
AllocationMode leaveMode() {
  const LockHolder lock(&ourLock);
  const AllocationMode mode = allocationMode();
  if (mode == AllocationMode::None) return mode;

  ourAllocationRecordingStopNs = ourUptimeProvider.getUptimeNs();
  leaveAllocationMode();
  switchEvent(mode, JVMTI_DISABLE);
  return mode;
}

// Answers the text of a refusal, or an empty one.
RString start(JNIEnv* env, AllocationMode mode, int recordEach, int sizeLimit) {
  if (RString fault = validate(mode, recordEach, sizeLimit); !fault.isEmpty()) return fault;
  if (const RString reason = enterMode(env, mode, recordEach, sizeLimit); !reason.isEmpty()) {
    return reportRefusal(env, "allocation recording", reason);
  }
  if (!hasHeapSampling()) {
    redefineCallback(NoLock(), env);
    retransformClassesLoadedBeforeAgentAttached(NoLock(), env);
  }
  writeLogMessage(
      env, concat("Allocation recording started (", findModeName(mode), ')'),
      mode == AllocationMode::ObjectCounting ? "" : concat("recordEach=", recordEach, " sizeLimit=", sizeLimit));
  return {};
}

}  // namespace

CALLBACK_NATIVE(jstring, startAllocationRecording)(JNIEnv* env, jclass, jint recordEach, jint sizeLimit, jlong mode) {
  return guardedOrAbort([&] {
    const RString refusal = start(env, static_cast<AllocationMode>(mode), recordEach, sizeLimit);
    return refusal.isEmpty() ? nullptr : newStringUTF(env, refusal);
  });
}

CALLBACK_NATIVE(void, stopAllocationRecording)(JNIEnv* env, jclass) {
  guardedOrAbort([&] {
    const char* name = findModeName(leaveMode());
    if (name == nullptr) return;
    if (!hasHeapSampling()) redefineCallback(NoLock(), env);
    writeLogMessage(env, concat("Allocation recording stopped (", name, ')'), "");
  });
}

CALLBACK_NATIVE(void, clearAllocationData)(JNIEnv* env, jclass) {
  guardedOrAbort([&] {
    clearAllocationDataImpl(LockHolder(&ourLock));
    writeLogMessage(env, "Allocation data cleared", "");
  });
}

CALLBACK_NATIVE(jint, zfxInit0)(JNIEnv* env, jclass, jobject object, jint allocLocal, jint classId, jshort line) {
  return guardedOrAbort(
      [&] { return zfxInitImpl(env, object, nullptr, 0, allocLocal, classId, static_cast<uint16_t>(line)); });
}
