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

void Exceptions::handleException(const NoLock&, JNIEnv* env, ThreadInfo* thread, jobject exception,
                                 jmethodID catchMethod, jlocation catchLocation) {
  if (!isRecordable()) return;
  RNodeTree& tree = thread->nodeTree();
  tree.foreseeCatch({});
  const bool isTraced = thread->isStackTraced();
  const int node = isTraced ? TRACING_FRAME_NODE : tree.fillCurrentNodeJVMTI_notForTracing_withOwnLine(env);
  const int classNameId = getExceptionClassNameStrID(env, exception);

  if (catchMethod != nullptr) {
    thread->myPendingExceptionClass = classNameId;
    thread->myPendingExceptionNode = node;
    // The stack at the catch is the bottom of this one, which spares its walk. The object's id tells its catch.
    if (const int catchingNode = isTraced ? 0 : tree.findCatchingNode(catchMethod); catchingNode > 0) {
      tree.foreseeCatch({catchMethod, catchLocation, catchingNode, getExceptionID(exception)});
    }
  } else {
    thread->myPendingExceptionClass = ThreadInfo::NO_PENDING_EXCEPTION;
    thread->addEvent(ExceptionEvent{node, 0, classNameId, getExceptionID(exception)});
  }
}

void Exceptions::handleExceptionCatch(const NoLock&, JNIEnv* env, ThreadInfo* thread, jobject exception,
                                      jmethodID method, jlocation location) {
  if (thread->myPendingExceptionClass == ThreadInfo::NO_PENDING_EXCEPTION || !isRecordable()) return;
  RNodeTree& tree = thread->nodeTree();
  const int exceptionId = getExceptionID(exception);
  int catchNode = exception != nullptr ? tree.takeForeseenCatch(method, location, exceptionId) : 0;
  if (catchNode == 0) catchNode = tree.fillCurrentNodeJVMTI_notForTracing_withOwnLine(env);
  thread->addEvent(
      ExceptionEvent{thread->myPendingExceptionNode, catchNode, thread->myPendingExceptionClass, exceptionId});
  thread->myPendingExceptionClass = ThreadInfo::NO_PENDING_EXCEPTION;
}
