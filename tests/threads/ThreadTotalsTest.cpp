#include "threads/ThreadTotals.h"

#include "platform/UptimeProvider.h"
#include "support/ThreadFixture.h"

namespace {

using ThreadTotals = ThreadFixture;

TEST_F(ThreadTotals, CreatedObjectsOutliveTheirThread) {
  const LockHolder lock(&ourLock);
  const CreatedObjects before = sumCreatedObjects(lock);
  ThreadInfo& ended = startThread();
  for (ThreadInfo* thread : {&ended, &startThread()}) {
    thread->myCreatedObjectCount = 3;
    thread->myCreatedObjectSize = int64_t{1} << 32;
  }
  endThread(ended);

  EXPECT_EQ(sumCreatedObjects(lock).count - before.count, 6);
  EXPECT_EQ(sumCreatedObjects(lock).size - before.size, int64_t{2} << 32);
}

TEST_F(ThreadTotals, AThreadIsFrozenOnceItHasBeenInAFrameForLongerThanTheThreshold) {
  constexpr int64_t HOUR_MS = 3'600'000;
  const LockHolder lock(&ourLock);
  ourUptimeProvider.correctUptimeMs(lock, 10 * HOUR_MS);
  const int64_t twoHoursAgoNs = ourUptimeProvider.getUptimeNs() - 2 * HOUR_MS * NS_PER_MS;
  const auto startIn = [&](int frame, int64_t sinceNs) {
    ThreadInfo& thread = startThread();
    thread.myStateFrame = frame;
    thread.myStateUptimeNs = sinceNs;
    return thread.myTRN;
  };
  const int trn = startIn(5, twoHoursAgoNs);
  startIn(0, twoHoursAgoNs);
  startIn(5, -1);

  EXPECT_THAT(findFrozenThreads(lock, HOUR_MS), testing::ElementsAre(testing::FieldsAre(trn, 5, twoHoursAgoNs)));
  EXPECT_TRUE(findFrozenThreads(lock, 3 * HOUR_MS).isEmpty());
  EXPECT_TRUE(findFrozenThreads(lock, INT64_MAX).isEmpty());
}

}  // namespace
