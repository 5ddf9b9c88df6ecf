#include "options/RecordingState.h"
#include "platform/UptimeProvider.h"
#include "support/ThreadFixture.h"
#include "threads/CpuTracingPseudoLock.h"
#include "threads/Tracing.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

using Stack = std::initializer_list<const char*>;

// Appends what the tracing natives would, with made-up times.
class TracingReplay : public ThreadFixture {
 protected:
  TracingReplay() {
    configure("walltime=*\nadaptive=false");
    enterCpuMode(CpuMode::Tracing);
  }

  static void configure(const RString& text) { readCpuProfilingSettingsAndReloadFilters(CpuMode::Tracing, &text); }

  void enterFirst(Stack stack, int64_t wallNs, int64_t cpuNs = 0) {
    myThread.addEvent(MethodEnter1Event{nodeOf(myThread, stack), wallNs, cpuNs, myGeneration});
  }
  void enter(const char* name, int64_t timeNs, int line = 0) {
    myThread.addEvent(MethodEnter2Event{method(name), timeNs, myGeneration, line});
  }
  void exit(const char* name, int64_t timeNs) {
    myThread.addEvent(MethodExitEvent{method(name), timeNs, myGeneration});
  }

  // Time and invocation count.
  using Charge = std::pair<int64_t, int64_t>;

  Charge chargeOf(int frame) {
    replay(myThread);
    const CpuProfilingRecord row = cpuOf(myThread, frame);
    return {row.myTimeNs, row.myInvocationCount};
  }
  Charge chargeOf(Stack stack) { return chargeOf(frameOf(stack)); }

  void expectStackLost(const RString& warning) {
    replay(myThread);
    EXPECT_THAT(myLog.text(), HasSubstr(warning.c_str()));
    EXPECT_EQ(myThread.myTracingFrame, ThreadInfo::NO_FRAME);
    EXPECT_TRUE(myThread.myEntryTimes.isEmpty());
    EXPECT_FALSE(myThread.myTracingStarted);
  }

  void exclude(const char* name) {
    RMethod::changeFlags(*ourMethodTable->findRow(method(name)), METHOD_EXCLUDED_BY_ADAPTIVE_TRACING);
  }

  ThreadInfo& myThread = startThread();
  int myGeneration = ourCpuTracingGeneration;
};

TEST_F(TracingReplay, TimesNestAndCallSitesAreToldApart) {
  enterFirst({"main", "run"}, 100);
  for (const int line : {7, 7, 5000}) {
    enter("step", 110, line);
    exit("step", 130);
  }
  exit("run", 200);
  exit("main", 300);
  enter("next", 400);
  exit("next", 401);

  const int run = frameOf({"main", "run"});
  EXPECT_EQ(chargeOf(RFrameStorage::getChild(run, method("step"), 7)), Charge(40, 2));
  EXPECT_EQ(chargeOf(RFrameStorage::getChild(run, method("step"), 5000)), Charge(20, 1));
  EXPECT_EQ(chargeOf(run), Charge(100, 1));
  EXPECT_EQ(chargeOf({"main"}), Charge(200, 0));  // it was entered before tracing began
  EXPECT_EQ(chargeOf({"next"}), Charge(1, 1));
  EXPECT_TRUE(myThread.myTracingStarted);
}

TEST_F(TracingReplay, CallersKeepTheirTimeAcrossAnException) {
  enterFirst({"main"}, 100);
  enter("thrower", 1000);
  enterFirst({"main", "handler"}, 1100);
  exit("handler", 1150);
  exit("main", 1200);

  EXPECT_EQ(chargeOf({"main"}), Charge(1100, 1));
  EXPECT_EQ(chargeOf({"main", "thrower"}), Charge(100, 1));
  EXPECT_EQ(chargeOf({"main", "handler"}), Charge(50, 1));
}

TEST_F(TracingReplay, EachOpenFrameIsClosedAndReopenedOnItsOwnClock) {
  configure(concat("walltime=", myClassName, ":sleep()"));
  enterFirst({"main", "sleep", "inner"}, 1000, 10);
  replay(myThread);
  EXPECT_THAT(myThread.myEntryTimes, ElementsAre(10, 1000, 10));

  resetStackTraceInPlayEvent(&myThread, 1500, 13);
  EXPECT_EQ(chargeOf({"main"}).first, 3);
  EXPECT_EQ(chargeOf({"main", "sleep"}).first, 500);
  EXPECT_EQ(chargeOf({"main", "sleep", "inner"}).first, 3);

  restoreStackTraceInPlayEvent(&myThread, 2000, 20);
  exit("inner", 24);
  exit("sleep", 2001);
  EXPECT_EQ(chargeOf({"main", "sleep", "inner"}).first, 7);
  EXPECT_EQ(chargeOf({"main", "sleep"}).first, 501);

  leaveCpuMode();
  resetStackTrace(&myThread, true);
  EXPECT_THAT(myThread.myEntryTimes, ElementsAre(20));
}

TEST_F(TracingReplay, OpenFramesAreChargedForASnapshotAndAtTheThreadsEnd) {
  enterFirst({"main"}, getTimeNsForTracing() - NS_PER_SECOND);
  const LockHolder lock(&ourLock);
  {
    const ClosedTracedFrames closed(lock);
    EXPECT_GE(chargeOf({"main"}).first, NS_PER_SECOND);
    // Writing the tables may replay again, and so may a nested writer close the frames again.
    enter("late", getTimeNsForTracing());
    const ClosedTracedFrames nested(lock);
  }
  EXPECT_EQ(myThread.myEntryTimes.size(), 2);

  const int tfi = myThread.getTFI(frameOf({"main"}));
  myThread.myEntryTimes[0] -= NS_PER_SECOND;
  endThread(myThread);
  EXPECT_GE(ourDB->myCpuProfilingTable.getRow(tfi).myTimeNs, 2 * NS_PER_SECOND);
}

TEST_F(TracingReplay, AnExitBetweenCloseAndReopenLosesOnlyTheStack) {
  enterFirst({"main"}, getTimeNsForTracing());
  const LockHolder lock(&ourLock);
  const ClosedTracedFrames closed(lock);
  exit("main", 0);
  expectStackLost(concat("warning: p_m_exit: 4: ", method("main"), ' ', frameOf({"main"}), "->-1 name=worker"));
}

TEST_F(TracingReplay, AStrayExitClosesTheStackAndDropsWhatFollows) {
  enterFirst({"main"}, getTimeNsForTracing() - NS_PER_SECOND);
  exit("stray", 0);
  enter("dropped", 0);

  expectStackLost(concat("warning: p_m_exit: 3_2: ", method("stray"), " expected: ", method("main")));
  EXPECT_GE(chargeOf({"main"}).first, NS_PER_SECOND);
  EXPECT_EQ(chargeOf({"main", "dropped"}), Charge(0, 0));
}

TEST_F(TracingReplay, ExcludedMethodsNeedNotReportTheirExits) {
  exclude("tiny");
  enterFirst({"main"}, 100);
  enter("tiny", 110);
  enter("tiny", 111);
  exit("main", 150);
  EXPECT_EQ(chargeOf({"main"}), Charge(50, 1));
  EXPECT_EQ(chargeOf({"main", "tiny"}), Charge(0, 1));

  enter("tiny", 200);
  exit("main", 210);
  expectStackLost(concat("warning: p_m_exit: 3_1: ", method("main"), " _frame=0 size1=0"));
}

TEST_F(TracingReplay, EventsOfAnEarlierGenerationChangeNoRow) {
  myGeneration--;
  enterFirst({"old"}, 100);
  myGeneration++;
  enterFirst({"new"}, 200);
  myGeneration--;
  enter("stale", 300);

  expectStackLost(
      concat("warning: p_m_enter: 1: ", method("stale"), " event_gen: ", myGeneration, " current: ", myGeneration + 1));
  EXPECT_EQ(chargeOf({"old"}), Charge(0, 0));
  EXPECT_EQ(chargeOf({"new", "stale"}), Charge(0, 0));
}

TEST_F(TracingReplay, AClockThatGoesBackAddsNothingAndWarnsTenTimes) {
  enterFirst({"main"}, 0);
  for (int entryNs = 11; entryNs <= 21; entryNs++) {
    enter("step", entryNs);
    exit("step", 5);
  }
  EXPECT_EQ(chargeOf({"main", "step"}), Charge(0, 11));
  EXPECT_THAT(myLog.text(), HasSubstr("warning: tracing time jump: (1): 5 11"));
  EXPECT_THAT(myLog.text(), Not(HasSubstr("(1): 5 21")));
}

TEST_F(TracingReplay, ClearingDiscardsBufferedCallsToo) {
  enterFirst({"main"}, 100);
  exit("main", 200);
  myThread.myLastSampleCpuNs = 5;
  ourCpuProfilingStopNs = 1;
  ourDB->advanceModificationStamp();
  const int64_t beforeNs = ourUptimeProvider.getUptimeNs();

  const LockHolder lock(&ourLock);
  {
    const CpuTracingPseudoLock raised(lock);
    clearCpuDataImpl(lock);
    EXPECT_EQ(CpuTracingPseudoLock::lockIfRaised(), &ourLock);
  }
  EXPECT_EQ(CpuTracingPseudoLock::lockIfRaised(), nullptr);
  EXPECT_EQ(chargeOf({"main"}), Charge(0, 0));
  EXPECT_FALSE(myThread.myTracingStarted);
  EXPECT_EQ(myThread.myLastSampleCpuNs, 0);
  EXPECT_EQ(ourCpuTracingGeneration, myGeneration + 1);
  EXPECT_GE(ourCpuProfilingStartNs, beforeNs);
  EXPECT_EQ(ourCpuProfilingStopNs, 0);
  EXPECT_EQ(ourDB->myTableGenerationTable.getRow(static_cast<int>(Table::CpuProfiling)).myStamp,
            ourDB->modificationStamp());
}

class AdaptiveTracing : public TracingReplay {
 protected:
  AdaptiveTracing() {
    configureLimits("0");
    enterFirst({"main"}, 0);
  }

  static void configureLimits(const char* minPercent) {
    configure(concat("walltime=*\nadaptive_min_method_invocation_count=10\nadaptive_max_average_method_time_ns=100\n",
                     "adaptive_min_method_time_percent=", minPercent));
  }

  void call(const char* name, int times, int64_t eachNs) {
    const int id = method(name);
    for (int i = 0; i < times; i++) {
      myThread.addEvent(MethodEnter2Event{id, 0, myGeneration, 0});
      myThread.addEvent(MethodExitEvent{id, eachNs, myGeneration});
    }
    replay(myThread);
  }

  static constexpr int ITSELF = METHOD_EXCLUDED_BY_ADAPTIVE_TRACING;
  static constexpr int AS_CALLEE = ITSELF | METHOD_EXCLUDED_AS_CALLEE;

  int exclusionOf(const char* name) { return ourMethodTable->getRow(method(name)).myFlags & AS_CALLEE; }
};

TEST_F(AdaptiveTracing, ChecksAtTheMinimumCountAndThenRarely) {
  call("quick", 9, 99);
  EXPECT_EQ(exclusionOf("quick"), 0);
  call("quick", 1, 99);
  EXPECT_EQ(exclusionOf("quick"), ITSELF);

  call("warming", 10, 100);
  call("warming", 32767, 1);
  EXPECT_EQ(exclusionOf("warming"), 0);
  call("warming", 1, 1);
  EXPECT_EQ(exclusionOf("warming"), ITSELF);
}

TEST_F(AdaptiveTracing, SparesDispatchersAndWhatDoesNotMatter) {
  call("invoke", 10, 1);
  EXPECT_EQ(exclusionOf("invoke"), 0);

  configureLimits("50");
  ourCpuProfilingStartNs -= NS_PER_SECOND;
  call("negligible", 10, 1);
  EXPECT_EQ(exclusionOf("negligible"), 0);

  configure("adaptive=false\nadaptive_min_method_invocation_count=10\nadaptive_min_method_time_percent=0");
  call("off", 10, 1);
  EXPECT_EQ(exclusionOf("off"), 0);
}

TEST_F(AdaptiveTracing, TakesAllCalleesAlongUntilTheNextStart) {
  frameOf({"other", "quick", "invoke", "deep"});
  frameOf({"other", "quick", "helper", "quick", "underRecursion"});
  frameOf({"other", "sibling"});
  call("quick", 10, 1);

  EXPECT_EQ(exclusionOf("quick"), ITSELF);
  for (const char* name : {"deep", "helper", "underRecursion"}) EXPECT_EQ(exclusionOf(name), AS_CALLEE) << name;
  for (const char* name : {"invoke", "other", "sibling", "main"}) EXPECT_EQ(exclusionOf(name), 0) << name;

  configureLimits("0");
  EXPECT_EQ(exclusionOf("quick") | exclusionOf("deep"), 0);
}

}  // namespace
