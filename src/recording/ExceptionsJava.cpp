// The side of exception recording that runs on the thread which throws and catches.

#include <atomic>

#include "platform/JvmtiUtils.h"
#include "recording/ClassNameTags.h"
#include "recording/Exceptions.h"
#include "threads/ThreadInfo.h"

namespace {

std::atomic<int32_t> ourLastExceptionID = 0;

int getExceptionClassNameStrID(JNIEnv* env, jobject exception) {
  return exception != nullptr ? getClassNameStrID(env, ourJVMTI7, exception) : 0;
}

// Tells a rethrow from a new exception.
int getExceptionID(jobject exception) {
  if (exception == nullptr) return 0;
  if (const int id = getClearableTag(ourJVMTI7, exception); id != 0) return id;
  const int id = ++ourLastExceptionID;
  setClearableTag(ourJVMTI7, exception, id);
  return id;
}

bool isRecordable() {
  return !ourVMDeathCalled && isLivePhase();
}

}  // namespace

void Exceptions::handleException(const NoLock&, JNIEnv* env, ThreadInfo* thread, jobject exception, bool defer) {
  if (!isRecordable()) return;
  const int node = thread->isStackTraced() ? TRACING_FRAME_NODE
                                           : thread->nodeTree().fillCurrentNodeJVMTI_notForTracing_withOwnLine(env);
  const int classNameId = getExceptionClassNameStrID(env, exception);

  if (defer) {
    thread->myPendingExceptionClass = classNameId;
    thread->myPendingExceptionNode = node;
  } else {
    thread->myPendingExceptionClass = ThreadInfo::NO_PENDING_EXCEPTION;
    thread->addEvent(ExceptionEvent{node, 0, classNameId, getExceptionID(exception)});
  }
}

void Exceptions::handleExceptionCatch(const NoLock&, JNIEnv* env, ThreadInfo* thread, jobject exception) {
  if (thread->myPendingExceptionClass == ThreadInfo::NO_PENDING_EXCEPTION || !isRecordable()) return;
  const int catchNode = thread->nodeTree().fillCurrentNodeJVMTI_notForTracing_withOwnLine(env);
  thread->addEvent(ExceptionEvent{thread->myPendingExceptionNode, catchNode, thread->myPendingExceptionClass,
                                  getExceptionID(exception)});
  thread->myPendingExceptionClass = ThreadInfo::NO_PENDING_EXCEPTION;
}
