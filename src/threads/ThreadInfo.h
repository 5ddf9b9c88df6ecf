#pragma once

#include <jvmti.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>

#include "db/DB.h"
#include "foundation/IndexPool.h"
#include "foundation/RLock.h"
#include "foundation/RMap.h"
#include "foundation/RSet.h"
#include "foundation/RString.h"
#include "foundation/RVector.h"
#include "foundation/Relaxed.h"
#include "platform/JavaGlobals.h"
#include "platform/JniResources.h"
#include "threads/CountingSupport.h"
#include "threads/RNodeTree.h"
#include "threads/ThreadEvents.h"

// The agent's record of one Java thread. It hangs in the thread's JVMTI thread-local storage from ThreadStart to
// ThreadEnd, and is made and deleted under ourLock.
//
// The "owner" below is the thread itself. A pseudo record stands for many threads, and is owned by whoever holds
// ourLock. A thread may use its own record at any time, but another thread's only while it holds ourLock.
class ThreadInfo {
 public:
  static constexpr int EVENT_BUFFER_WORDS = 1024;
  static constexpr int NO_FRAME = -1;
  static constexpr int NO_PENDING_EXCEPTION = -1;
  static constexpr int TRACING_STARTED_EARLIER = -1;

  // Takes a TRN and fills a row of the thread table. An empty name is fetched from the JVM later. A real thread is
  // identified by `nativeID` or, if that is 0, by `threadRef`.
  ThreadInfo(const RString& name, const RString& groupName, int64_t nativeID, int64_t rowNativeID,
             GlobalRef<jthread> threadRef, bool isDaemon);
  ~ThreadInfo();

  ThreadInfo(const ThreadInfo&) = delete;
  ThreadInfo& operator=(const ThreadInfo&) = delete;

  // ---- Owner's state. Others write the relaxed fields only to reset them, under ourLock.

  // The line from which the next traced call is made; 0 if unknown. It must stay the first field: the token of a
  // traced call is the record's address, and Java code stores lines through it.
  Relaxed<int32_t> myLine = 0;
  // ourCpuTracingGeneration as of the last tracing event.
  int32_t myTracingGeneration = -1;
  // Whether the replay can follow MethodEnter2 and MethodExit events: 0 if not; else where in the buffer the
  // MethodEnter1Event that began the stack ends, or TRACING_STARTED_EARLIER once the buffer has been emptied since. Set
  // by appending that event; so a replay can tell a stack that it has seen from one that has begun meanwhile.
  std::atomic<int32_t> myTracingStarted = 0;

  int32_t myPendingMonitorRow = 0;  // event id of the open row of a contended enter or a wait; 0 if none
  // The class name id and the node of a throw that waits for its catch.
  int32_t myPendingExceptionClass = NO_PENDING_EXCEPTION;
  int32_t myPendingExceptionNode = -1;

  Relaxed<int32_t> myAllocCountdown = 0;  // small objects to pass over before the next recorded one
  Relaxed<int64_t> myCreatedObjectCount = 0;
  Relaxed<int64_t> myCreatedObjectSize = 0;
  RMap<AllocationPlace, int64_t*> myAllocationCounters;  // those it has used, to find them again without ourLock

  // ---- Identity

  const int64_t myNativeID;
  const GlobalRef<jthread> myThreadRef;
  const int32_t myThreadRow;
  const int32_t myTFISlot;
  const int32_t myTRN;  // 1, 2, 3, ... in order of creation; never reused

  // ---- What follows from the name. Any thread may read.

  Relaxed<bool> myIsAgentOrGcThread = false;
  Relaxed<bool> mySkip = false;                  // not traced, not sampled, its allocations not recorded
  Relaxed<bool> myIsAgentServiceThread = false;  // left out of the thread states too
  Relaxed<bool> myNameToApply = false;           // the name may be newer than the thread's row

  // ---- Replay and sampling state. Needs ourLock.

  // The innermost open traced frame: 0 if all traced calls have returned, NO_FRAME if the stack is not being followed.
  int32_t myTracingFrame = NO_FRAME;
  // One per frame on the path from the root to myTracingFrame, each on the clock of its method.
  RVector<int64_t> myEntryTimes;
  int32_t myLastExceptionID = 0;
  int32_t myLastExceptionRecord = 0;

  Relaxed<int32_t> mySampledFrame = NO_FRAME;  // the owner reads it without the lock
  int64_t myLastSampleCpuNs = 0;               // 0 if there is no earlier sample

  // Since when the thread has been in one frame and all but idle; -1 if that is not known.
  int32_t myStateFrame = NO_FRAME;
  int64_t myStateCpuNs = -1;
  int64_t myStateUptimeNs = -1;

  // ---- Life cycle

  void onThreadStart(const LockHolder&);
  // On the ending thread. Replays what is left and queues the thread for merging; the caller then deletes the record.
  void onThreadEnd(const LockHolder&);

  bool isPseudoThread() const { return myNativeID == 0 && !myThreadRef; }
  // 0 if unknown.
  int64_t getThreadCpuTimeNs() const;

  // ---- Names. None of these takes ourLock.

  RString getName() const;
  void setThreadName(const RString& name);

  // Asks the JVM for name, group and daemon flag, unless that was done before. A null thread is the calling one.
  void ensureThreadHasName(JNIEnv* env, jthread thread, bool force) {
    if (force || !myHasName.load(std::memory_order_acquire)) fetchName(env, thread);
  }

  // Needs ourLock. Group and daemon flag are written only together with a changed name.
  void applyThreadNameToDB(DB* db);

  // If the JVM does not answer, the result is false and the outputs are empty.
  static bool retrieveThreadNameJava(JNIEnv* env, jthread thread, RString* name, RString* groupName, bool* isDaemon);

  // ---- Recording. Owner only. These may take ourLock, so no leaf lock may be held.

  // Appends one of the events of ThreadEvents.h; a full buffer is replayed first.
  //
  //   thread->addEvent(MethodExitEvent{method, timeNs, generation});
  template <typename Event>
  void addEvent(const Event& event);

  // Made on first use.
  RNodeTree& nodeTree() { return myNodeTree ? *myNodeTree : createNodeTree(); }

  // Whether TRACING_FRAME_NODE can stand for the current stack in an event, which saves the walk.
  bool isStackTraced() const;

  // Makes the next traced entry record the whole stack. For when exits are missed, as during an exception.
  void restartTracing() {
    myTracingStarted.store(0, std::memory_order_relaxed);
    myLine = 0;
  }

  // ---- Replay. Any thread that holds ourLock.

  // Applies the events appended so far to the database, each once. An event whose player throws stays in the buffer.
  void playEvents(const LockHolder&);

  // Node 0 gives frame 0.
  int getFrameFromNode(int node);
  int getFrame(NodeOrFrame stack) { return stack.isFrame() ? stack.frame() : getFrameFromNode(stack.node()); }
  // Also accepts TRACING_FRAME_NODE, which may give NO_FRAME.
  int getEventFrame(int node) { return node == TRACING_FRAME_NODE ? myTracingFrame : getFrameFromNode(node); }

  // The index of this thread's rows for the frame in the thread-frame, CPU and allocation tables.
  int getTFI(int frame) const { return ourDB->myThreadFrameIndex.getTFI(myTFISlot, frame, true); }
  // Stamped as changed.
  CpuProfilingRecord& getCpuProfilingRecord(int frame) const {
    return ourDB->myCpuProfilingTable.changeRow(getTFI(frame));
  }

  // Stops following the traced stack, without charging its open frames.
  void resetTracedStack();
  // Makes the next thread-state sample begin a new period.
  void resetStatePeriod();

  // ---- Process-wide. Needs ourLock.

  static int32_t ourRunningNumber;  // the last TRN handed out
  static RMap<int, ThreadInfo*>& ourTRN2ThreadInfo;
  static IndexPool& ourIndexForTFIPool;
  static int64_t ourCreatedObjectCountInDeadThreads;
  static int64_t ourCreatedObjectSizeInDeadThreads;

 private:
  void fetchName(JNIEnv* env, jthread thread);
  void storeName(const RString& name);
  RNodeTree& createNodeTree();

  void makeRoomForEvent();
  int playEvent(const LockHolder& lock, const int32_t* words);
  void playMethodEnter1(int node, int64_t wallNs, int64_t cpuNs, int generation);
  void playMethodEnter2(int method, int64_t timeNs, int generation, int line);
  void playMethodExit(int method, int64_t timeNs, int generation);
  bool canFollow(int generation) const;
  void dropTracingEvent(const char* kind, int method, int generation);
  bool unwindTo(int method);

  // The event buffer. The owner writes words at the count without a lock, then publishes them with a release store of
  // the count. A replay, under ourLock, reads up to the count and moves only the position. Only the owner moves the two
  // back, and it holds ourLock for that, so no word is overwritten while a replay can read it.
  std::unique_ptr<int32_t[]> myEvents;
  std::atomic<int32_t> myEventCount = 0;
  int32_t myPlayPosition = 0;

  std::unique_ptr<RNodeTree> myNodeTree;
  std::unique_ptr<RMap<int, int>> myNode2Frame;
  int32_t myStackGeneration = -1;  // of the MethodEnter1 that opened the traced stack

  std::atomic<bool> myHasName = false;
  mutable std::mutex myNameLock;  // a leaf lock, for the four fields below
  RString myName;
  RString myGroupName;
  bool myIsDaemon = false;
  int32_t myNameStrID = -1;  // as last written to the row
};

template <typename Event>
[[gnu::always_inline]] inline void ThreadInfo::addEvent(const Event& event) {
  static_assert(std::is_trivially_copyable_v<Event> && sizeof(Event) % sizeof(int32_t) == 0);

  int count = myEventCount.load(std::memory_order_relaxed);
  if (count > EVENT_BUFFER_WORDS - EVENT_WORDS<Event> || !myEvents) [[unlikely]] {
    makeRoomForEvent();
    count = 0;
  }
  int32_t* words = &myEvents[count];
  words[0] = static_cast<int32_t>(Event::ID);
  std::memcpy(words + 1, &event, sizeof event);
  myEventCount.store(count + EVENT_WORDS<Event>, std::memory_order_release);

  if constexpr (Event::ID == ThreadEventId::MethodEnter1) {
    myTracingStarted.store(count + EVENT_WORDS<Event>, std::memory_order_relaxed);
  }
}

// The records between onThreadStart and onThreadEnd. Needs ourLock.
extern RSet<ThreadInfo*>& ourAllThreadInfos;

// Two of the four pseudo records, which are made with the database and never deleted; see JavaGlobals.h for the others.
extern ThreadInfo* ourOldestFinishedThreads;  // collects the data of merged threads; not in ourAllThreadInfos
extern ThreadInfo* ourThreadUnknown;          // takes the table rows of threads without a record

// The record of a thread (null: the calling one), with its name fetched; ourVMStartThread during the start phase.
// Null for a thread without one: some JVM threads, virtual threads, the main thread during VMInit, any at exit.
ThreadInfo* getThreadInfoJVMTI(JNIEnv* env, jthread thread);

// Brings the database up to date with the buffers of all threads.
void playAllEvents(const LockHolder&);

bool isAgentOrGcThreadName(const RString& name);
