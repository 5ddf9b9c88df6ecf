#include "recording/ObjectEnumerator.h"

#include <random>

#include "RecorderFixture.h"
#include "options/RecordingState.h"
#include "platform/Clocks.h"

using testing::HasSubstr;

namespace {

class ObjectRecords : public RecorderFixture {
 protected:
  ObjectRecords() {
    ourAllocationRecordingHasEverStarted = true;
    r_sleep_ms(1);  // an uptime of 0 stands for "no allocation data"
  }

  static int create(const ThreadInfo& thread, NodeOrFrame site) {
    jlong tag = 0;
    ourObjectEnumerator->createObjectAllocator(asObject(tag), &thread, site);
    return static_cast<int>(tag);
  }

  static JavaObjectInfo infoOf(jlong tag) {
    JavaObjectInfo info;
    ourObjectEnumerator->getJavaObjectInfo(static_cast<int>(tag), &info);
    return info;
  }

  static int64_t ageOf(const ThreadInfo& thread, int frame) {
    ourObjectEnumerator->flushCollectedObjectAgesToDB(LockHolder(&ourLock));
    return allocationsOf(thread, frame).myCollectedAgeMs;
  }
};

TEST_F(ObjectRecords, AThreadIsNamedUntilItsLastObjectIsFreedOrCleared) {
  const ThreadInfo& thread = startThread();
  const NodeOrFrame site = NodeOrFrame::ofFrame(RFrameStorage::getUnknownAllocatorFrame());
  for (const int tag : {create(thread, site), create(thread, site)}) {
    EXPECT_TRUE(ourObjectEnumerator->hasObjectsOf(thread.myTRN));
    ourObjectEnumerator->onObjectFree(tag);
  }
  EXPECT_FALSE(ourObjectEnumerator->hasObjectsOf(thread.myTRN));

  const int tag = create(thread, site);
  ourObjectEnumerator->clearAllocators();
  EXPECT_FALSE(ourObjectEnumerator->hasObjectsOf(thread.myTRN));
  ourObjectEnumerator->onObjectFree(tag);
}

TEST_F(ObjectRecords, AThreadsEndConvertsExactlyItsLiveRecords) {
  struct Expected {
    int trn;
    int frame;
  };
  std::mt19937 random(1);
  std::vector<ThreadInfo*> threads{&startThread(), &startThread(), &startThread()};
  std::map<int, Expected> model;

  for (int step = 1; step <= 20000; step++) {
    ThreadInfo*& thread = threads[random() % threads.size()];
    if (step % 500 == 0) {
      const int trn = thread->myTRN;
      endThread(*thread);
      for (const auto& [tag, expected] : model) {
        const JavaObjectInfo info = infoOf(tag);
        ASSERT_EQ(info.myTRN, expected.trn);
        ThreadInfo* live = ThreadInfo::ourTRN2ThreadInfo.get(expected.trn);
        ASSERT_EQ(live != nullptr ? live->getFrame(info.mySite) : info.mySite.frame(), expected.frame) << trn;
      }
      thread = &startThread();
    } else if (step % 7001 == 0) {
      ourObjectEnumerator->clearAllocators();
      for (auto& [tag, expected] : model) expected = {};
    } else if (!model.empty() && random() % 100 < 47) {
      const auto victim = std::next(model.begin(), static_cast<int>(random() % model.size()));
      ourObjectEnumerator->onObjectFree(victim->first);
      model.erase(victim);
    } else {
      const char* name = random() % 2 == 0 ? "a" : "b";
      const NodeOrFrame site =
          random() % 4 == 0 ? NodeOrFrame::ofFrame(frameOf({name})) : NodeOrFrame::ofNode(nodeOf(*thread, {name}));
      ASSERT_TRUE(model.emplace(create(*thread, site), Expected{thread->myTRN, frameOf({name})}).second);
    }
  }
  EXPECT_THAT(myLog.text(), testing::Not(testing::ContainsRegex("warning: (ObjectEnumerator|flush)")));
}

TEST_F(ObjectRecords, OnlyTheFirstFreedObjectOfASiteGivesItsAge) {
  ThreadInfo& thread = startThread();
  const NodeOrFrame site = NodeOrFrame::ofNode(nodeOf(thread, {"make"}));
  const int old = create(thread, site);
  const int survivor = create(thread, site);
  r_sleep_ms(50);
  ourObjectEnumerator->onObjectFree(old);
  ourObjectEnumerator->onObjectFree(create(thread, site));
  EXPECT_GE(ageOf(thread, frameOf({"make"})), 49);

  endThread(thread);
  ourObjectEnumerator->onObjectFree(survivor);
  EXPECT_GE(ageOf(*ourOldestFinishedThreads, frameOf({"make"})), 49);
}

TEST_F(ObjectRecords, NoAgeOutlivesAClearing) {
  const ThreadInfo& thread = startThread();
  const int frame = frameOf({"make"});
  const int freedBefore = create(thread, NodeOrFrame::ofFrame(frame));
  const int freedAfter = create(thread, NodeOrFrame::ofFrame(frame));
  r_sleep_ms(2);
  ourObjectEnumerator->onObjectFree(freedBefore);
  clearAllocationDataImpl(LockHolder(&ourLock));
  ourObjectEnumerator->onObjectFree(freedAfter);
  EXPECT_EQ(ageOf(thread, frame), 0);
}

TEST_F(ObjectRecords, AnObjectIdKeepsTheGenerationAndTheAllocationData) {
  constexpr jlong GENERATION = jlong{3} << 32;
  const ThreadInfo& thread = startThread();
  jlong recorded = GENERATION | create(thread, NodeOrFrame::ofFrame(frameOf({"make"})));
  jlong untagged = GENERATION;
  jlong dumped = GENERATION | static_cast<uint32_t>(-5);
  jlong stale = GENERATION | 1'000'000;

  int id = 0;
  for (jlong* tag : {&recorded, &untagged, &dumped, &stale}) {
    ourObjectEnumerator->setObjectID(asObject(*tag), ++id);
    EXPECT_EQ(*tag >> 32, 3);
    EXPECT_EQ(infoOf(*tag).myObjectID, id);
    EXPECT_EQ(infoOf(*tag).myTRN, tag == &recorded ? thread.myTRN : 0);
  }
  EXPECT_THAT(myLog.text(), HasSubstr("warning: ObjectEnumerator::setObjectID: !myUsed for pureTag 1000000"));
}

TEST_F(ObjectRecords, ATagThatIsFreedTwiceIsHandedOutOnce) {
  const ThreadInfo& thread = startThread();
  const int tag = create(thread, {});
  ourObjectEnumerator->onObjectFree(tag);
  ourObjectEnumerator->onObjectFree(tag);
  EXPECT_THAT(myLog.text(),
              HasSubstr("warning: ObjectEnumerator::onObjectFree: unknown pureTag " + std::to_string(tag)));
  EXPECT_THROW(ourObjectEnumerator->setObjectIndex(tag, 1), ZFXRuntimeException);
  EXPECT_EQ(create(thread, {}), tag);
  EXPECT_NE(create(thread, {}), tag);
}

}  // namespace
