#include "snapshot/SuspendedThreads.h"

#include "options/AgentState.h"
#include "platform/ExitGate.h"
#include "threads/ThreadInfo.h"

namespace {

// JRockit walks its heap with the help of this Java thread.
bool isCollectorThread(JNIEnv* env, jthread thread) {
  RString name;
  RString groupName;
  bool isDaemon = false;
  return ourIsJRockit && ThreadInfo::retrieveThreadNameJava(env, thread, &name, &groupName, &isDaemon) &&
         name == "(GC Main Thread)";
}

}  // namespace

SuspendedThreads::SuspendedThreads(const LockHolder&, JNIEnv* env) {
  if (!canSuspendThreads()) return;

  const LiveThreads& threads = myLiveThreads.emplace(env);
  CHECK_JVMTI(threads.result());
  LocalRef<jthread> self(env, nullptr);
  CHECK_JVMTI(ourJVMTI->GetCurrentThread(self.out()));

  mySuspensions.threads.reserve(threads.size());
  for (jthread thread : threads) {
    // A thread that has never been looked up gets its name for the snapshot this way.
    getThreadInfoJVMTI(env, thread);
    if (env->IsSameObject(thread, self.get()) || isCollectorThread(env, thread)) continue;
    const ExitGate::Passage passage;
    if (ourJVMTI->SuspendThread(thread) == JVMTI_ERROR_NONE) mySuspensions.threads.push(thread);
  }
}

SuspendedThreads::Suspensions::~Suspensions() {
  while (!threads.isEmpty()) ourJVMTI->ResumeThread(threads.pop());
}
