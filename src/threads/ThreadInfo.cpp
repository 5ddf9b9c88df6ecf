#include "threads/ThreadInfo.h"

#include <algorithm>

#include "db/StringPool.h"
#include "foundation/Immortal.h"
#include "options/AgentState.h"
#include "platform/Clocks.h"
#include "platform/JvmtiUtils.h"
#include "platform/UptimeProvider.h"

RSet<ThreadInfo*>& ourAllThreadInfos = immortal<RSet<ThreadInfo*>>(256);
ThreadInfo* ourOldestFinishedThreads = nullptr;
ThreadInfo* ourThreadUnknown = nullptr;

int32_t ThreadInfo::ourRunningNumber = 0;
RMap<int, ThreadInfo*>& ThreadInfo::ourTRN2ThreadInfo = immortal<RMap<int, ThreadInfo*>>(128);
IndexPool& ThreadInfo::ourIndexForTFIPool = immortal<IndexPool>(1);
int64_t ThreadInfo::ourCreatedObjectCountInDeadThreads = 0;
int64_t ThreadInfo::ourCreatedObjectSizeInDeadThreads = 0;

namespace {

// Empty for null.
RString takeJvmtiText(char* text) {
  const JvmtiMemory<char> owner(text);
  return text != nullptr ? text : "";
}

RString retrieveGroupName(JNIEnv* env, jthreadGroup group) {
  jvmtiThreadGroupInfo info{};
  if (group == nullptr || ourJVMTI->GetThreadGroupInfo(group, &info) != JVMTI_ERROR_NONE) return {};
  const LocalRef parent(env, info.parent);
  return takeJvmtiText(info.name);
}

}  // namespace

ThreadInfo::ThreadInfo(const RString& name, const RString& groupName, int64_t nativeID, int64_t rowNativeID,
                       GlobalRef<jthread> threadRef, bool isDaemon)
    : myNativeID(nativeID),
      myThreadRef(std::move(threadRef)),
      myThreadRow(requireDB().myThreadTable.newRecordIndex()),
      myTFISlot(ourIndexForTFIPool.nextIndex()),
      myTRN(++ourRunningNumber),
      myHasName(!name.isEmpty()),
      myGroupName(groupName),
      myIsDaemon(isDaemon) {
  R_ASSERT(static_cast<void*>(&myLine) == this);
  storeName(name);

  const int groupNameId = StringPool::getStrIDImpl(groupName);
  ThreadRecord& row = ourDB->myThreadTable.changeRow(myThreadRow);
  row.myGroupNameId = groupNameId;
  row.myTfiSlot = myTFISlot;
  row.myTrn = myTRN;
  row.myNativeThreadId = rowNativeID;
  row.myIsDaemon = isDaemon;
  row.myStartUptimeNs = nativeID != 0 ? ourUptimeProvider.getUptimeNs() : 0;

  ourTRN2ThreadInfo.put(myTRN, this);
}

ThreadInfo::~ThreadInfo() {
  ourTRN2ThreadInfo.remove(myTRN);
  ourCreatedObjectCountInDeadThreads += myCreatedObjectCount;
  ourCreatedObjectSizeInDeadThreads += myCreatedObjectSize;
}

void ThreadInfo::onThreadStart(const LockHolder&) {
  ourAllThreadInfos.add(this);
}

int64_t ThreadInfo::getThreadCpuTimeNs() const {
  if (myNativeID != 0) return ::getThreadCpuTimeNs(myNativeID);
  jlong timeNs = 0;
  if (!myThreadRef || !TRY_JVMTI(ourJVMTI->GetThreadCpuTime(myThreadRef.get(), &timeNs))) return 0;
  return std::max<int64_t>(timeNs, 0);
}

RNodeTree& ThreadInfo::createNodeTree() {
  myNodeTree = std::make_unique<RNodeTree>();
  return *myNodeTree;
}

bool ThreadInfo::isStackTraced() const {
  // After an attach, the traced stack lacks the calls that were already running.
  return myTracingStarted.load(std::memory_order_relaxed) && !isPseudoThread() && !isAttached();
}

void ThreadInfo::resetStatePeriod() {
  myStateFrame = NO_FRAME;
  myStateCpuNs = -1;
  myStateUptimeNs = -1;
}

bool isAgentOrGcThreadName(const RString& name) {
  return name.startsWith("ZFXAgent-") || name == "(GC Main Thread)";
}

RString ThreadInfo::getName() const {
  const std::lock_guard guard(myNameLock);
  return myName;
}

void ThreadInfo::setThreadName(const RString& name) {
  const std::lock_guard guard(myNameLock);
  storeName(name);
}

void ThreadInfo::storeName(const RString& name) {
  myName = name;
  myNameStrID = -1;
  myIsAgentOrGcThread = isAgentOrGcThreadName(name);
  mySkip = myIsAgentOrGcThread || name.startsWith("ZFX-Process-Exit-Listener");
  myIsAgentServiceThread = name.startsWith("ZFXAgent-CPUSampler") || name.startsWith("ZFXAgent-OOMESnapshotDetector");
}

void ThreadInfo::fetchName(JNIEnv* env, jthread thread) {
  RString name;
  RString groupName;
  bool isDaemon = false;
  // A thread can be suspended inside JVMTI, so the name lock is taken only afterwards.
  if (retrieveThreadNameJava(notNull(env), thread, &name, &groupName, &isDaemon)) {
    const std::lock_guard guard(myNameLock);
    myGroupName = std::move(groupName);
    myIsDaemon = isDaemon;
    if (name != myName) storeName(name);
  }
  // Last, so that whoever skips the fetch sees the flags that follow from the name.
  myHasName.store(true, std::memory_order_release);
}

bool ThreadInfo::retrieveThreadNameJava(JNIEnv* env, jthread thread, RString* name, RString* groupName,
                                        bool* isDaemon) {
  jvmtiThreadInfo info{};
  const bool answered = ourJVMTI->GetThreadInfo(thread, &info) == JVMTI_ERROR_NONE;
  if (!answered) info = {};

  const LocalRef group(env, info.thread_group);
  const LocalRef classLoader(env, info.context_class_loader);
  *name = takeJvmtiText(info.name);
  *groupName = retrieveGroupName(env, group.get());
  *isDaemon = info.is_daemon;
  return answered;
}

void ThreadInfo::applyThreadNameToDB(DB* db) {
  ThreadRecord& row = *notNull(db)->myThreadTable.getRecordPtr(myThreadRow, true);
  const std::lock_guard guard(myNameLock);
  if (row.myNameId == myNameStrID) return;
  myNameStrID = StringPool::getStrIDImpl(myName);
  if (row.myNameId == myNameStrID) return;

  row.myNameId = myNameStrID;
  row.myGroupNameId = StringPool::getStrIDImpl(myGroupName);
  row.myIsDaemon = myIsDaemon;
  db->myThreadTable.touch(row);
}

ThreadInfo* getThreadInfoJVMTI(JNIEnv* env, jthread thread) {
  // Every traced call and recorded allocation comes here, and asking for the phase is slow.
  if (!ourVMInitCalled && getJvmPhase() == JVMTI_PHASE_START) return ourVMStartThread;

  void* storage = nullptr;
  if (ourJVMTI->GetThreadLocalStorage(thread, &storage) != JVMTI_ERROR_NONE || storage == nullptr) return nullptr;
  auto* record = static_cast<ThreadInfo*>(storage);
  record->myNameToApply = true;
  record->ensureThreadHasName(env, thread, false);
  return record;
}
