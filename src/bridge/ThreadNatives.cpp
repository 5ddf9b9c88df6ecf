// What the agent knows about the calling thread, and about all threads together.

#include "bridge/CallbackNatives.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "threads/ThreadInfo.h"
#include "threads/ThreadTotals.h"

CALLBACK_NATIVE(jboolean, shouldSkipThread)(JNIEnv* env, jclass) {
  return guardedOrAbort([&] {
    const ThreadInfo* thread = getThreadInfoJVMTI(env, nullptr);
    return thread != nullptr && thread->mySkip;
  });
}

CALLBACK_NATIVE(jlong, getNativeAllocationCounterResult)(JNIEnv*, jclass) {
  return guardedOrAbort([] { return sumCreatedObjects(LockHolder(&ourLock)).count; });
}

CALLBACK_NATIVE(jlong, getTotalCreatedObjectSize)(JNIEnv*, jclass) {
  return guardedOrAbort([] { return sumCreatedObjects(LockHolder(&ourLock)).size; });
}

// Four ints a thread: TRN, frame, and the low and high half of the uptime since which it has been there.
CALLBACK_NATIVE(jintArray, getFrozenThreadsImpl)(JNIEnv* env, jclass, jlong thresholdMs) {
  return guardedOrAbort([&] {
    const RVector<FrozenThread> frozen = findFrozenThreads(LockHolder(&ourLock), thresholdMs);
    RVector<int> values;
    for (const auto& [trn, frame, sinceNs] : frozen) {
      for (int value : {trn, frame, static_cast<int>(sinceNs), static_cast<int>(sinceNs >> 32)}) values.push(value);
    }
    return newJIntArray(env, &values);
  });
}
