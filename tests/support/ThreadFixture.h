#pragma once

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

#include "db/RMethod.h"
#include "db/StringPool.h"
#include "options/AgentState.h"
#include "support/LogCapture.h"
#include "threads/DataClearing.h"
#include "threads/DatabaseCreation.h"
#include "threads/Filter.h"
#include "threads/RecordingHooks.h"
#include "threads/ThreadInfo.h"

// For unit tests with thread records and frames, without a JVM. Frames and methods last as long as the process, so all
// tests of a process share one database. Each has methods of its own, and starts without CPU data, filters or a mode.
class ThreadFixture : public testing::Test {
 protected:
  ThreadFixture() {
    createAndInitializeDB(100);
    const LockHolder lock(&ourLock);
    clearCpuDataImpl(lock);
    Filter::reloadFilters({});
  }

  ~ThreadFixture() override {
    ourRecordingHooks = {};
    ourStatus.assign(INITIAL_STATUS);
    while (!myThreads.empty()) endThread(*myThreads.back());
  }

  // The record is ended with the test, if not before.
  ThreadInfo& startThread(const char* name = "worker", int64_t nativeID = 0) {
    const LockHolder lock(&ourLock);
    myThreads.push_back(std::make_unique<ThreadInfo>(name, "group", nativeID, nativeID, GlobalRef<jthread>(), false));
    myThreads.back()->onThreadStart(lock);
    return *myThreads.back();
  }

  void endThread(ThreadInfo& thread) {
    const LockHolder lock(&ourLock);
    thread.onThreadEnd(lock);
    std::erase_if(myThreads, [&](const auto& owned) { return owned.get() == &thread; });
  }

  static void replay(ThreadInfo& thread) { thread.playEvents(LockHolder(&ourLock)); }

  // "void <myClassName>.<name>()"
  int method(const char* name) const { return RMethod::getByName(myClassName, name, "()", "void", "", false); }

  // The frame and the node of a stack without lines, outermost method first.
  int frameOf(std::initializer_list<const char*> stack) const {
    int frame = 0;
    for (const char* name : stack) frame = RFrameStorage::getChild(frame, method(name));
    return frame;
  }

  int nodeOf(ThreadInfo& thread, std::initializer_list<const char*> stack) const {
    int node = 0;
    for (const char* name : stack) node = thread.nodeTree().getChildNode(node, method(name));
    return node;
  }

  // A thread's row in a table that is indexed by thread and frame; all zeros if it has none.
  template <typename Record>
  static Record rowOf(const DBTable<Record>& table, const ThreadInfo& thread, int frame) {
    const int tfi = ourDB->myThreadFrameIndex.getTFI(thread.myTFISlot, frame, false);
    const Record* row = tfi >= 0 ? table.findRow(tfi) : nullptr;
    return row != nullptr ? *row : Record();
  }

  static CpuProfilingRecord cpuOf(const ThreadInfo& thread, int frame) {
    return rowOf(ourDB->myCpuProfilingTable, thread, frame);
  }

  static AllocInfoRecord allocationsOf(const ThreadInfo& thread, int frame) {
    return rowOf(ourDB->myAllocInfoTable, thread, frame);
  }

  static std::string textOf(int stringId) { return stringId != 0 ? StringPool::getText(stringId) : "<none>"; }

  LogCapture myLog;
  const RString myClassName = concat("test.Class", ++ourTestCount);

 private:
  static inline int ourTestCount = 0;

  std::vector<std::unique_ptr<ThreadInfo>> myThreads;
};
