#include "platform/Clocks.h"
#include "support/ThreadFixture.h"
#include "threads/JavaSampling.h"

namespace {

using Sampling = ThreadFixture;

TEST_F(Sampling, ChargesCpuTimeAndFromAWallTimeMethodUpThePeriod) {
  constexpr int64_t PERIOD_NS = 50 * NS_PER_SECOND;
  Filter::reloadFilters({concat(myClassName, ":read()")});
  ThreadInfo& thread = startThread("me", getCurrentThreadNativeID());
  const int inner = frameOf({"main", "read", "inner"});
  // A first reading of 0, before the kernel's first tick of this thread, would count as no reading.
  while (thread.getThreadCpuTimeNs() == 0) continue;

  doThreadSample(&thread, inner, PERIOD_NS);
  EXPECT_EQ(cpuOf(thread, inner).myStamp, 0);  // there is nothing to compare the first reading with

  const int64_t firstCpuNs = thread.myLastSampleCpuNs;
  while (thread.getThreadCpuTimeNs() == firstCpuNs) continue;
  doThreadSample(&thread, inner, PERIOD_NS);
  EXPECT_EQ(cpuOf(thread, inner).myTimeNs, thread.myLastSampleCpuNs - firstCpuNs);
  EXPECT_EQ(cpuOf(thread, frameOf({"main", "read"})).myTimeNs, 2 * PERIOD_NS);
  EXPECT_EQ(cpuOf(thread, frameOf({"main"})).myTimeNs, 2 * PERIOD_NS);
  EXPECT_EQ(cpuOf(thread, inner).myInvocationCount, 0);
}

TEST_F(Sampling, DropsSamplesOfAHundredSecondsOrMore) {
  Filter::reloadFilters({"*"});
  ThreadInfo& thread = startThread();
  const int frame = frameOf({"main"});
  doThreadSample(&thread, frame, 100 * NS_PER_SECOND);
  doThreadSample(&thread, frame, 100 * NS_PER_SECOND - 1);
  EXPECT_EQ(cpuOf(thread, frame).myTimeNs, 100 * NS_PER_SECOND - 1);
}

TEST_F(Sampling, AStatePeriodLastsWhileTheThreadIdlesInOneFrame) {
  ThreadInfo& thread = startThread();
  _ThreadState entry;
  const auto startsNewPeriod = [&](int frame) {
    const int64_t sinceNs = thread.myStateUptimeNs;
    r_sleep_ms(1);
    doThreadStateSample(&thread, frame, &entry);
    return thread.myStateUptimeNs != sinceNs;
  };

  EXPECT_TRUE(startsNewPeriod(7));
  EXPECT_FALSE(startsNewPeriod(7));
  EXPECT_EQ(entry.trn, thread.myTRN);
  EXPECT_EQ(entry.frame, 7);
  EXPECT_TRUE(startsNewPeriod(8));

  thread.myStateCpuNs -= 100 * NS_PER_SECOND;
  EXPECT_TRUE(startsNewPeriod(8));
  thread.resetStatePeriod();
  EXPECT_TRUE(startsNewPeriod(-1));
  EXPECT_EQ(entry.frame, 0);
}

TEST_F(Sampling, ClearedChartsContinueAtTheNextIndex) {
  ourDB->myTelemetryTable.add();
  const int end = ourDB->myTelemetryTable.getEndIndex();
  clearChartsDataImpl(LockHolder(&ourLock));

  EXPECT_EQ(ourDB->myTelemetryTable.getFirstIndex(), end);
  const int property = ourDB->findPropertyRecordIndex(StringPool::getStrIDImpl("zfx.telemetry.new.start.index"));
  EXPECT_EQ(ourDB->myPropertiesTable.getRow(property).myValue, end);
}

}  // namespace
