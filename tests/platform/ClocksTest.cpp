/*
 * Checks the clock functions against real threads and processes, and against readings made up to
 * jump. The emulated clock and the uptime are fed values that go backwards or leap ahead, to see
 * that the result never falls. Limits on CPU time and sleep are set wide, so that a slow machine
 * does not fail them.
 */
#include "platform/Clocks.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <thread>

#include "platform/UptimeProvider.h"
#include "support/LogCapture.h"
#include "support/Process.h"

using namespace testing;

namespace {

TEST(Clocks, TimeNeverDecreasesAcrossThreads) {
  std::atomic<int64_t> published = 0;
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50000; i++) {
        const int64_t earlier = published;
        const int64_t now = getTimeNs();
        ASSERT_GE(now, earlier);
        published = now;
      }
    });
  }
  // Clearing the vector joins the threads, so published no longer changes. The reading of 1 then
  // has to be raised to at least that value.
  threads.clear();
  EXPECT_GE(ensureNonDescendingTimeNs(1), published);
}

TEST(Clocks, EmulationTamesAClockThatJumps) {
  // How far the reading moves, and how far the emulated time follows: a standstill or an hour back
  // counts as 1 ns, anything under 180 s counts in full, and 600 s counts as 180 s.
  const std::pair<int64_t, int64_t> steps[] = {{0, 1},
                                               {-3600 * NS_PER_SECOND, 1},
                                               {180 * NS_PER_SECOND - 1, 180 * NS_PER_SECOND - 1},
                                               {600 * NS_PER_SECOND, 180 * NS_PER_SECOND}};
  int64_t reading = 10000 * NS_PER_SECOND;
  int64_t expected = 0;
  ASSERT_EQ(emulateMonotonicTimeNs(reading), expected);
  for (const auto& [moved, counted] : steps) EXPECT_EQ(emulateMonotonicTimeNs(reading += moved), expected += counted);
}

TEST(Clocks, CpuTimesBelongToTheRightThreadAndProcess) {
  constexpr int64_t WORK_NS = 60 * NS_PER_MS;
  int64_t workerID = 0;
  std::jthread([&] {
    workerID = getCurrentThreadNativeID();
    EXPECT_LT(getThreadCpuTimeNs(workerID), WORK_NS);
    while (getThreadCpuTimeNs(workerID) < WORK_NS) ASSERT_LT(getCurrentThreadCpuTimeNs(), 100 * WORK_NS);
    EXPECT_GT(getCurrentThreadCpuTimeNs(), 0);
  }).join();
  EXPECT_TRUE(eventually([&] { return getThreadCpuTimeNs(workerID) == 0; }));

  const int64_t systemNs = getProcessCpuTimeNs(true);
  EXPECT_LT(systemNs, getProcessCpuTimeNs(false));

  Process other({{"cat"}});
  EXPECT_TRUE(eventually([&] { return getOtherProcessCpuTimeNs(other.pid()) > 0; }));
  other.wait();
  EXPECT_EQ(getOtherProcessCpuTimeNs(other.pid()), -1);
}

TEST(Clocks, LongSleepDoesNotWrapAround) {
  // In microseconds this is 2^32 + 704.
  const auto sleepUntilAlarm = [] {
    // A wrapped sleep would last 704 µs and return long before this alarm at 200 ms, and the death
    // test fails if its statement returns.
    ualarm(200'000, 0);
    r_sleep_ms(4'294'968);
  };
  EXPECT_EXIT(sleepUntilAlarm(), KilledBySignal(SIGALRM), "");
}

TEST(Uptime, IsCorrectedForwardsOnly) {
  constexpr int64_t DAY_MS = 86'400'000;
  const LogCapture log;
  const LockHolder holder(&ourLock);
  UptimeProvider uptime;
  for (const int64_t referenceMs : {DAY_MS, int64_t{5}, INT64_MIN}) {
    uptime.correctUptimeMs(holder, referenceMs);
    EXPECT_THAT(uptime.getUptimeMs(), AllOf(Ge(DAY_MS), Lt(DAY_MS + 600'000)));
  }
  // The reference of 5 ms lies about a day behind: 5 - 86400000 = -86399995, hence eight digits.
  EXPECT_THAT(log.text(), ContainsRegex("Uptime corrected: etalon=5ms diff=-[0-9]{8}ms\n"));

  uptime.correctUptimeMs(holder, INT64_MAX);
  EXPECT_GT(uptime.getUptimeMs(), DAY_MS);
}

}  // namespace
