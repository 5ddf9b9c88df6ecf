// The side of monitor profiling that runs on the thread which pauses.

#include "db/TableWrapper.h"
#include "options/AgentState.h"
#include "platform/Clocks.h"
#include "platform/ExitGate.h"
#include "platform/Guards.h"
#include "platform/JvmtiUtils.h"
#include "recording/ClassNameTags.h"
#include "recording/Monitors.h"
#include "recording/PlayerEventAdding.h"
#include "threads/ThreadInfo.h"

namespace {

enum class Pause { Blocked, Waiting };

constexpr int NODE_WITHOUT_STACK = 1;

constinit TableWrapper ourThreadBlockTable("Thread block\n4\nuptime_ns\n1\nuptime_ns.end\n1\nthread\n0\nframe\n0\n");
constinit TableWrapper ourThreadWaitTable("Thread wait\n4\nuptime_ns\n1\nuptime_ns.end\n1\nthread\n0\nframe\n0\n");

int getTableIndex(Pause pause) {
  return (pause == Pause::Blocked ? ourThreadBlockTable : ourThreadWaitTable).getTableIndex();
}

// Null if the event is not to be recorded.
ThreadInfo* findRecordedThread(JNIEnv* env) {
  if (!isMonitorProfiling() || Monitors::ourEmptyCallback || ourVMDeathCalled || !isLivePhase()) return nullptr;
  return getThreadInfoJVMTI(env, nullptr);
}

// 0 for a thread without a record.
int getTRN(JNIEnv* env, jthread thread) {
  // The thread may end at any moment, and its record is deleted under this lock.
  const LockHolder lock(&ourLock);
  const ThreadInfo* record = getThreadInfoJVMTI(env, thread);
  return record != nullptr ? record->myTRN : 0;
}

// A monitor that has just been released counts as the calling thread's.
int getMonitorOwnerTRN(JNIEnv* env, jobject monitor) {
  LocalFrame frame(env);
  jvmtiMonitorUsage usage{};
  {
    const ExitGate::Passage passage;
    CHECK_JVMTI(ourJVMTI->GetObjectMonitorUsage(monitor, &usage));
  }
  const JvmtiMemory<jthread> waiters(usage.waiters);
  const JvmtiMemory<jthread> notifyWaiters(usage.notify_waiters);
  frame.reserve(usage.waiter_count + usage.notify_waiter_count);
  return getTRN(env, usage.owner);
}

// The monitor itself is never tagged: it may be a class, whose tag already stands for its own name.
int getMonitorClassNameStrID(JNIEnv* env, jobject monitor) {
  return getClassNameStrID(env, ourJVMTI5, monitor);
}

int getCurrentNode(JNIEnv* env, ThreadInfo& thread) {
  return Monitors::ourNoStack ? NODE_WITHOUT_STACK
                              : thread.nodeTree().fillCurrentNodeJVMTI_notForTracing_withOwnLine(env);
}

void monitorEnterImpl(JNIEnv* env, jobject monitor, Pause pause) {
  ThreadInfo* thread = findRecordedThread(env);
  if (thread == nullptr) return;
  if (Monitors::ourEnableMonitorEventProbe) {
    thread->myPendingMonitorRow = PlayerEventAdding::createTableRow(env, getTableIndex(pause));
  }
  if (Monitors::ourDisableMonitorProfilingBranch) return;

  // Only its owner can wait on a monitor, and asking the JVM would stop all threads.
  const int ownerTRN = pause == Pause::Waiting ? thread->myTRN : getMonitorOwnerTRN(env, monitor);
  if (ownerTRN == 0) return;
  thread->addEvent(MonitorEnterBeginEvent{getMonitorClassNameStrID(env, monitor), getCurrentNode(env, *thread),
                                          getTimeNs(), ownerTRN});
}

void monitorEnteredImpl(JNIEnv* env, jobject monitor, Pause pause) {
  ThreadInfo* thread = findRecordedThread(env);
  if (thread == nullptr) return;
  if (Monitors::ourEnableMonitorEventProbe && thread->myPendingMonitorRow > 0) {
    const int row = std::exchange(thread->myPendingMonitorRow, 0);
    PlayerEventAdding::closeTableRow(env, getTableIndex(pause), row, false, nullptr);
  }
  if (Monitors::ourDisableMonitorProfilingBranch) return;

  thread->addEvent(
      MonitorEnterEndEvent{getMonitorClassNameStrID(env, monitor), getCurrentNode(env, *thread), getTimeNs()});
}

}  // namespace

void JNICALL monitorContendedEnter(jvmtiEnv*, JNIEnv* env, jthread, jobject monitor) {
  guardedOrAbort([&] { monitorEnterImpl(env, monitor, Pause::Blocked); });
}

void JNICALL monitorContendedEntered(jvmtiEnv*, JNIEnv* env, jthread, jobject monitor) {
  guardedOrAbort([&] { monitorEnteredImpl(env, monitor, Pause::Blocked); });
}

void JNICALL monitorWait(jvmtiEnv*, JNIEnv* env, jthread, jobject monitor, jlong) {
  guardedOrAbort([&] { monitorEnterImpl(env, monitor, Pause::Waiting); });
}

void JNICALL monitorWaited(jvmtiEnv*, JNIEnv* env, jthread, jobject monitor, jboolean) {
  guardedOrAbort([&] { monitorEnteredImpl(env, monitor, Pause::Waiting); });
}
