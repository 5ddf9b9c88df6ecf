#include "agent/EventHandlers.h"

#include <memory>

#include "agent/HeapDumpDetector.h"
#include "agent/QuietExit.h"
#include "db/DB.h"
#include "instrument/Instrumentation.h"
#include "options/Options.h"
#include "platform/Clocks.h"
#include "platform/Guards.h"
#include "platform/JvmtiUtils.h"
#include "platform/MarkedTags.h"
#include "probes/AwaitedClasses.h"
#include "probes/ClassLoadingProbe.h"
#include "probes/JavaObjectMap.h"
#include "recording/AllocationRecording.h"
#include "recording/Exceptions.h"
#include "recording/ObjectEnumerator.h"
#include "snapshot/ObjectTags.h"
#include "threads/CpuTracingPseudoLock.h"
#include "threads/ThreadInfo.h"
#include "threads/Tracing.h"

namespace {

// An attach that has not come this far may yet fail and take ourJVMTI away, so events must leave it alone. No thread is
// lost by that: an attach goes on to look for the threads that are running.
bool isAttachPending() {
  return isAttached() && !ourVMInitCalled;
}

std::unique_ptr<ThreadInfo> createThreadInfo(JNIEnv* env, jthread thread, int64_t nativeID, int64_t rowNativeID) {
  // Otherwise the names are fetched when they are first needed.
  static const bool readsNamesAtOnce = ourOptions.isInternalOption("_no_FIX_20160830_1");
  RString name;
  RString groupName;
  bool isDaemon = false;
  if (readsNamesAtOnce) ThreadInfo::retrieveThreadNameJava(env, thread, &name, &groupName, &isDaemon);
  return std::make_unique<ThreadInfo>(name, groupName, nativeID, rowNativeID,
                                      nativeID == 0 ? GlobalRef(env, thread) : GlobalRef<jthread>(), isDaemon);
}

void endThread(const LockHolder& lock, std::unique_ptr<ThreadInfo> record) {
  if (record->myNameToApply) record->applyThreadNameToDB(&requireDB());
  record->onThreadEnd(lock);
}

// Otherwise the calls that an exception has unwound would be charged until the thread's next traced entry.
void resumeTracing(JNIEnv* env, ThreadInfo& thread) {
  const LockHolder brake(CpuTracingPseudoLock::lockIfRaised());
  const int generation = ourCpuTracingGeneration;
  // A thread that has traced nothing in this generation has no open calls.
  if (thread.mySkip || thread.myTracingGeneration != generation) return;
  recordWholeStack(env, thread, generation, canSetLineNumbers(), StackOccasion::Catch);
}

}  // namespace

void JNICALL threadStart(jvmtiEnv*, JNIEnv* env, jthread thread) {
  if (isAttachPending()) return;
  guardedOrAbort([&] {
    const int64_t nativeID = getCurrentThreadNativeID();
    threadStartImpl(env, thread, nativeID, nativeID);
  });
}

void threadStartImpl(JNIEnv* env, jthread thread, int64_t nativeID, int64_t rowNativeID) {
  notNull(thread);
  if (ourVMDeathCalled) return;

  LockHolder holder(&ourLock);
  void* stored = nullptr;
  if (!TRY_JVMTI(ourJVMTI->GetThreadLocalStorage(thread, &stored))) return;
  if (const auto* known = static_cast<const ThreadInfo*>(stored)) {
    Logger::message(concat("warning: multiple ThreadStart events: TRN=", known->myTRN, " name=", known->getName()));
    return;
  }

  std::unique_ptr<ThreadInfo> record = createThreadInfo(env, thread, nativeID, rowNativeID);
  record->onThreadStart(holder);
  if (ourJVMTI->SetThreadLocalStorage(thread, record.get()) == JVMTI_ERROR_NONE) {
    static_cast<void>(record.release());
  } else {
    // The thread has ended in the meantime, or the JVM has.
    endThread(holder, std::move(record));
  }
}

void JNICALL threadEnd(jvmtiEnv* jvmti, JNIEnv* env, jthread thread) {
  guardedOrAbort([&] {
    {
      LockHolder holder(&ourLock);
      void* stored = nullptr;
      if (jvmti->GetThreadLocalStorage(thread, &stored) == JVMTI_ERROR_NONE && stored != nullptr) {
        jvmti->SetThreadLocalStorage(thread, nullptr);
        endThread(holder, std::unique_ptr<ThreadInfo>(static_cast<ThreadInfo*>(stored)));
      }
    }
    // Last, since the agent's threads may wait at the exit gate holding ourLock.
    settleIfExiting(env, thread);
  });
}

void JNICALL exception_handler(jvmtiEnv*, JNIEnv* env, jthread, jmethodID, jlocation, jobject exception,
                               jmethodID catchMethod, jlocation catchLocation) {
  const bool isRecorded = isExceptionTelemetryOn();
  if (isAttachPending() || (!isRecorded && !isTracing())) return;
  guardedOrAbort([&] {
    ThreadInfo* thread = getThreadInfoJVMTI(env, nullptr);
    if (thread == nullptr) return;
    if (isRecorded) Exceptions::handleException(NoLock(), env, thread, exception, catchMethod, catchLocation);
    // The frames that the exception unwinds report no exit.
    if (isTracing()) thread->restartTracing();
  });
}

void JNICALL exception_catch(jvmtiEnv*, JNIEnv* env, jthread, jmethodID method, jlocation location, jobject exception) {
  const bool isRecorded = isExceptionTelemetryOn();
  if (isAttachPending() || (!isRecorded && !isTracing())) return;
  guardedOrAbort([&] {
    ThreadInfo* thread = getThreadInfoJVMTI(env, nullptr);
    if (thread == nullptr) return;
    if (isRecorded) Exceptions::handleExceptionCatch(NoLock(), env, thread, exception, method, location);
    if (isTracing()) resumeTracing(env, *thread);
  });
}

void JNICALL class_load_handler(jvmtiEnv*, JNIEnv*, jthread, jclass) {}

void JNICALL class_prepare_handler(jvmtiEnv*, JNIEnv* env, jthread, jclass type) {
  guardedOrAbort([&] {
    // No bytecode makes a class object.
    if (canInstrumentAllocations()) zfxInitImpl(env, type, nullptr, 0, 0, 0, 0);
    if (ourVMInitCalled) ClassLoadingProbe::onClassPrepare(NoLock(), env, type);
    if (ourVMInitCalled) AwaitedClasses::onClassPrepare(env, type);
  });
}

void JNICALL object_free_handler(jvmtiEnv* jvmti, jlong tag) {
  const ObjectFreeActivity activity;
  if (hasMark(tag, TagMark::Unwatched)) return;
  if (hasMark(tag, TagMark::LoadedClass)) return object_free_handler_JVMTI8(jvmti, tag);
  if (hasMark(tag, TagMark::MappedObject)) return object_free_handler_JVMTI9(jvmti, tag);
  guardedOrAbort([&] { ourObjectEnumerator->onObjectFree(getPureTag(tag)); });
}

void JNICALL object_free_handler_JVMTI8(jvmtiEnv*, jlong tag) {
  const ObjectFreeActivity activity;
  guardedOrAbort([&] { ClassLoadingProbe::onClassUnload(withoutMark(tag)); });
}

void JNICALL object_free_handler_JVMTI9(jvmtiEnv*, jlong tag) {
  const ObjectFreeActivity activity;
  guardedOrAbort([&] { JavaObjectMap::onObjectFree(withoutMark(tag)); });
}

void JNICALL detector_thread_entry(jvmtiEnv*, JNIEnv* env, void*) {
  guardedOrAbort([env] { oome_snapshot_detector(env); });
}
