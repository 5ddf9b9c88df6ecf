// Classes that come and go while the agent records.

#include <gmock/gmock.h>

#include "jvm/RequestedJvm.h"
#include "support/Emulation.h"

namespace {

using namespace testing;

constexpr const char* INSTRUMENTING = "tracing,alloc,wrap";

TEST(UnloadedClasses, KeepTheirNamesInLaterSnapshots) {
  const std::string recordings = ",monitors,exceptions=on,alloceach=1";
  // The same recordings are checked with sampling and with instrumentation.
  for (const bool isInstrumenting : {false, true}) {
    SCOPED_TRACE(isInstrumenting);
    RequestedJvm jvm;
    if (isInstrumenting) {
      jvm.testAgent(INSTRUMENTING, "tracing" + recordings).watchingWovenBytes("stress/");
    } else {
      jvm.agent("sampling" + recordings);
    }
    ASSERT_EQ(jvm.ask("stress.Guests visitAndUnload"), jvm.OK);

    const Snapshot snapshot = jvm.capture(jvm.WITH_HEAP);
    // Resolves a frame number from any of the tables below. The guest class has been unloaded by
    // then, so its name must have been kept by the agent.
    const auto inGuest = [&](int32_t frame) { return snapshot.stack(frame).contains("stress.Guest.apply"); };
    EXPECT_THAT(snapshot.monitors, Contains(Pair(_, Field(&MonitorRow::frame, Truly(inGuest)))));
    EXPECT_THAT(snapshot.exceptions, Contains(Pair(_, Field(&ExceptionRow::throwFrame, Truly(inGuest)))));
    EXPECT_THAT(snapshot.allocationEntries(), Contains(Field(&Snapshot::AllocationEntry::frame, Truly(inGuest))));
    // Methods whose names were lost would be listed like this.
    EXPECT_THAT(snapshot.findMethods("<unknown>.<unknown>"), IsEmpty());
  }
}

// In bytes for each class. The compilers would add noise.
int nativeGrowth(Jvm& jvm) {
  jvm.withoutJniChecks().vmOption("-Xint").vmOption("-XX:+UseSerialGC");
  EXPECT_TRUE(jvm.run("stress.Turnover", {"classes", "10000"}));
  // The program prints the growth for each class, averaged over the 10000 of the line above.
  return std::stoi(jvm.out());
}

class NativeHeap : public Test {
 protected:
  // A skip here keeps the test body from running at all.
  void SetUp() override {
    SKIP_IF_EMULATED("the turnover takes minutes");
    if (!build::SANITIZER_PRELOAD.empty()) GTEST_SKIP() << "the sanitizer has a heap of its own";
  }

  Jvm jvm;
};

TEST_F(NativeHeap, StaysLevelWhileClassesComeAndGo) {
  // 16 bytes for each of 10000 classes allow 160,000 bytes in all.
  EXPECT_LT(nativeGrowth(jvm.agent("sampling,monitors")), 16);
}

// The id of a method that was once in a recorded stack is kept for good.
TEST_F(NativeHeap, KeepsOnlyTheMethodIdsOfRecordedClasses) {
  // The limit is wider than the one above because the retained method ids add to the growth; it
  // still bounds that growth at 256 bytes for each class.
  EXPECT_LT(nativeGrowth(jvm.testAgent(INSTRUMENTING, "tracing,monitors,exceptions=on,alloceach=10")), 256);
}

}  // namespace
