#include "foundation/RLock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(RLock, IsRecursiveExclusiveAndReleasedByUnwinding) {
  constexpr int ROUNDS = 5000;
  RLock lock("test");
  int counter = 0;
  const auto count = [&] {
    for (int round = 0; round < ROUNDS; round++) {
      try {
        const LockHolder outer(&lock);
        const int before = counter;
        {
          const LockHolder inner(&lock);
          const LockHolder nothing(nullptr);
        }
        counter = before + 1;
        throw ZFXRuntimeException();
      } catch (const ZFXRuntimeException&) {
      }
    }
  };
  { const std::jthread first(count), second(count), third(count); }
  EXPECT_EQ(counter, 3 * ROUNDS);
}

TEST(RLock, KnowsWhetherThisThreadHoldsIt) {
  RLock lock("test");
  EXPECT_FALSE(lock.isHeldByThisThread());
  {
    const LockHolder outer(&lock);
    { const LockHolder inner(&lock); }
    EXPECT_TRUE(lock.isHeldByThisThread());
    bool isHeldElsewhere = true;
    std::jthread([&] { isHeldElsewhere = lock.isHeldByThisThread(); }).join();
    EXPECT_FALSE(isHeldElsewhere);
  }
  EXPECT_FALSE(lock.isHeldByThisThread());
}

}  // namespace
