#include <chrono>

#include "platform/Clocks.h"
#include "support/ScopedOptions.h"
#include "support/ThreadFixture.h"

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

namespace {

class ThreadRecords : public ThreadFixture {
 protected:
  static const ThreadRecord& rowOf(const ThreadInfo& thread) { return ourDB->myThreadTable.getRow(thread.myThreadRow); }

  static bool hasRow(int trn) {
    bool found = false;
    ourDB->myThreadTable.forEachRow([&](int, const ThreadRecord& row) { found = found || row.myTrn == trn; });
    return found;
  }

  // Answers the TRN.
  int runThread() {
    ThreadInfo& thread = startThread();
    const int trn = thread.myTRN;
    endThread(thread);
    return trn;
  }

  void runThreads(int count) {
    for (int i = 0; i < count; i++) runThread();
  }

  // Leaves exactly `deadthreadlimit` threads unmerged, whatever earlier tests left.
  void runThreadsUntilMerge() {
    ourRecordingHooks.mergeFinishedThreads = [](const LockHolder&, const RSet<int>& trns) {
      for (const int trn : trns) ourMerged.insert(trn);
    };
    for (ourMerged.clear(); ourMerged.empty();) runThread();
    ourMerged.clear();
  }

  static inline std::set<int> ourMerged;
};

TEST_F(ThreadRecords, FillTheirRowsAndLeaveTotalsBehind) {
  ThreadInfo& started = startThread("one", getCurrentThreadNativeID());
  ThreadInfo& found = startThread("two");
  const int trn = started.myTRN;
  const ThreadRecord& row = rowOf(started);

  EXPECT_EQ(found.myTRN, trn + 1);
  EXPECT_EQ(ThreadInfo::ourTRN2ThreadInfo.get(trn), &started);
  EXPECT_EQ(row.myTrn, trn);
  EXPECT_EQ(row.myNativeThreadId, getCurrentThreadNativeID());
  EXPECT_EQ(textOf(row.myGroupNameId), "group");
  EXPECT_GT(row.myStartUptimeNs, 0);
  EXPECT_EQ(rowOf(found).myStartUptimeNs, 0);
  // The kernel counts a thread's time in ticks, and a fresh test process may not have used one yet.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (started.getThreadCpuTimeNs() == 0 && std::chrono::steady_clock::now() < deadline) {
  }
  EXPECT_GT(started.getThreadCpuTimeNs(), 0);
  EXPECT_EQ(found.getThreadCpuTimeNs(), 0);

  const int64_t objects = ThreadInfo::ourCreatedObjectCountInDeadThreads;
  const int64_t bytes = ThreadInfo::ourCreatedObjectSizeInDeadThreads;
  started.myCreatedObjectCount = 3;
  started.myCreatedObjectSize = 72;
  const int liveThreads = ourAllThreadInfos.size();
  endThread(started);
  EXPECT_GE(row.myEndUptimeNs, row.myStartUptimeNs);
  EXPECT_EQ(ourAllThreadInfos.size(), liveThreads - 1);
  EXPECT_FALSE(ThreadInfo::ourTRN2ThreadInfo.contains(trn));
  EXPECT_EQ(ThreadInfo::ourCreatedObjectCountInDeadThreads, objects + 3);
  EXPECT_EQ(ThreadInfo::ourCreatedObjectSizeInDeadThreads, bytes + 72);
}

TEST_F(ThreadRecords, TheNameDecidesWhatIsRecorded) {
  const struct {
    const char* name;
    bool isAgentOrGc, skip, isService;
  } cases[] = {
      {"ZFXAgent-CPUSampler 2", true, true, true},
      {"ZFXAgent-OOMESnapshotDetector", true, true, true},
      {"ZFXAgent-Timer", true, true, false},
      {"(GC Main Thread)", true, true, false},
      {"(GC Main Thread) ", false, false, false},
      {"ZFX-Process-Exit-Listener-7", false, true, false},
      {"main", false, false, false},
  };
  ThreadInfo& thread = startThread();
  for (const auto& c : cases) {
    thread.setThreadName(c.name);
    EXPECT_EQ(thread.myIsAgentOrGcThread, c.isAgentOrGc) << c.name;
    EXPECT_EQ(thread.mySkip, c.skip) << c.name;
    EXPECT_EQ(thread.myIsAgentServiceThread, c.isService) << c.name;
  }
}

TEST_F(ThreadRecords, OnlyANewNameStampsTheRow) {
  ThreadInfo& thread = startThread("old");
  thread.applyThreadNameToDB(ourDB);
  const int stamp = rowOf(thread).myStamp;
  ourDB->advanceModificationStamp();

  thread.setThreadName("old");
  thread.applyThreadNameToDB(ourDB);
  EXPECT_EQ(rowOf(thread).myStamp, stamp);

  thread.setThreadName("new");
  thread.applyThreadNameToDB(ourDB);
  EXPECT_EQ(textOf(rowOf(thread).myNameId), "new");
  EXPECT_EQ(rowOf(thread).myStamp, stamp + 1);
}

TEST_F(ThreadRecords, TheOldestAreMergedInBatchesAndKeepTheirTotals) {
  const ScopedOptions options("deadthreadlimit=5");
  runThreadsUntilMerge();
  const int frame = frameOf({"run"});
  ThreadInfo& thread = startThread();
  const ThreadRecord& row = rowOf(thread);
  const int trn = thread.myTRN;
  thread.getCpuProfilingRecord(frame).myTimeNs = 700;
  thread.addEvent(AllocationEvent{24, NodeOrFrame::ofFrame(frame)});
  endThread(thread);

  runThreads(9);
  EXPECT_TRUE(ourMerged.empty());
  EXPECT_GT(row.myTfiSlot, 0);

  runThread();
  EXPECT_EQ(ourMerged.size(), 11u);
  EXPECT_EQ(*ourMerged.rbegin(), trn + 5);
  EXPECT_EQ(row.myTfiSlot, 0);
  EXPECT_EQ(cpuOf(*ourOldestFinishedThreads, frame).myTimeNs, 700);
  EXPECT_EQ(allocationsOf(*ourOldestFinishedThreads, frame).myByteCount, 24);
}

TEST_F(ThreadRecords, ThoseThatEndedUnderAModeStayApartWhileNoneIsOn) {
  const ScopedOptions options("deadthreadlimit=5");
  runThreadsUntilMerge();
  const int recorded = runThread();

  ourStatus.assign(0);
  const int idle = runThread();
  runThreads(30);
  EXPECT_FALSE(ourMerged.contains(recorded));
  EXPECT_TRUE(ourMerged.contains(idle));

  ourStatus.assign(INITIAL_STATUS);
  runThreads(11);
  EXPECT_TRUE(ourMerged.contains(recorded));
}

TEST_F(ThreadRecords, AMergedRowIsFreedOnceNothingRefersToIt) {
  const int waiter = runThread(), owner = runThread(), thrower = runThread(), sampled = runThread();
  const int probed = runThread(), forgotten = runThread();
  const int live = startThread().myTRN;
  const int monitorRow = ourDB->myMonitorTable.addRow({.myTrn = waiter, .myOwnerTrn = owner});
  ourDB->myExceptionTable.addRow({.myTrn = thrower});
  ourDB->myTelemetryTable.add().myThreadStates.push({.trn = sampled});
  EventTable& table = *ourDB->findEventTable(ourDB->createEventTableByDescription("T\n2\nuptime_ns\n1\nthread\n0"));
  table.setInt32(*table.findOrCreateEventRecord(900'001), table.threadColumn(), probed);

  {
    const ScopedOptions options("_disable_thread_gc");
    runThreads(600);
    EXPECT_TRUE(hasRow(forgotten));
    EXPECT_THAT(myLog.text(), Not(HasSubstr("TRN: gc")));
  }

  runThreads(512);
  EXPECT_THAT(myLog.text(), ContainsRegex("TRN: gc #[0-9]+ [0-9]+-[0-9]+=[0-9]+ ms=[0-9]+"));
  EXPECT_FALSE(hasRow(forgotten));
  for (const int trn : {waiter, owner, thrower, sampled, probed, live}) EXPECT_TRUE(hasRow(trn)) << trn;

  ourDB->myMonitorTable.deleteRow(monitorRow);
  runThreads(512);
  EXPECT_FALSE(hasRow(waiter) || hasRow(owner));
}

TEST_F(ThreadRecords, TheDatabaseStartsWithPseudoThreadsAndProperties) {
  std::vector<std::string> threads;
  for (const ThreadInfo* thread :
       {ourOldestFinishedThreads, ourVMStartThread, ourUnknownAllocatorThread, ourThreadUnknown}) {
    threads.push_back(std::to_string(thread->myTRN) + ' ' + textOf(rowOf(*thread).myNameId) +
                      (ourAllThreadInfos.contains(const_cast<ThreadInfo*>(thread)) ? " live" : ""));
  }
  EXPECT_THAT(threads, testing::ElementsAre("1 <Oldest finished threads>", "2 VM Start live",
                                            "3 <Thread could not be retrieved> live", "4 <unknown> live"));

  const auto property = [](int index) { return ourDB->myPropertiesTable.getRow(index); };
  EXPECT_EQ(textOf(property(1).myNameId), "telec.non.heap.memory.max.kb");
  EXPECT_EQ(textOf(property(6).myNameId), "telec.heap.memory.max.kb");
  EXPECT_GT(property(7).myValue, 0);
  EXPECT_LE(std::stoll(textOf(property(8).myValue)), getCurrentTimeMs());
  EXPECT_THAT(textOf(property(9).myValue), HasSubstr("threads_tests"));

  // A second attempt at attaching keeps all that, and brings other options.
  const DB* first = ourDB;
  const ScopedOptions options("snapshot_name_format=Retry,_ide_project_name=Shop");
  createAndInitializeDB(100);
  EXPECT_EQ(ourDB, first);
  EXPECT_STREQ(ourDB->mySnapshotNameFormat.c_str(), "Retry");
  EXPECT_EQ(textOf(property(10).myValue), "Shop");
}

}  // namespace
