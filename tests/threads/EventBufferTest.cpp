#include <thread>

#include "support/ThreadFixture.h"
#include "threads/Tracing.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

class EventBuffer : public ThreadFixture {
 protected:
  // Exception events serve as numbered messages, which the replay delivers to ourPlayed.
  EventBuffer() {
    ourPlayed.clear();
    ourRecordingHooks.playExceptionEvent = [](const LockHolder&, ThreadInfo&, const ExceptionEvent& event) {
      const int number = event.exceptionId;
      const bool isWhole = event.throwNode == ~number && event.catchNode == number + 1 && event.classNameId == -number;
      ourPlayed.push_back(isWhole ? number : -1);
    };
  }

  void send(int number) { myThread.addEvent(ExceptionEvent{~number, number + 1, -number, number}); }

  static inline std::vector<int> ourPlayed;
  ThreadInfo& myThread = startThread();
};

TEST_F(EventBuffer, IsReplayedOnlyWhenTheNextEventDoesNotFit) {
  for (int i = 0; i < 204; i++) send(i);                          // 1020 words
  myThread.addEvent(AllocationEvent{8, NodeOrFrame::ofNode(0)});  // 1024
  EXPECT_TRUE(ourPlayed.empty());

  myThread.addEvent(DeleteTableRowEvent{0, 0});
  EXPECT_EQ(ourPlayed.size(), 204u);
  for (int i = 0; i < 204; i++) send(i);  // 1023
  EXPECT_EQ(ourPlayed.size(), 204u);
  send(0);
  EXPECT_EQ(ourPlayed.size(), 408u);
}

TEST_F(EventBuffer, DeliversEachEventOnceAndWholeWhileOthersReplay) {
  constexpr int EVENTS = 1'000'000;
  {
    const auto replayAll = [](std::stop_token stop) {
      for (; !stop.stop_requested(); std::this_thread::yield()) playAllEvents(LockHolder(&ourLock));
    };
    const std::jthread first(replayAll), second(replayAll);
    for (int i = 0; i < EVENTS; i++) {
      send(i);
      // Shifts the events against the words that earlier rounds left in the buffer.
      if (i % 7 == 0) myThread.addEvent(DeleteTableRowEvent{0, 0});
    }
  }
  replay(myThread);

  ASSERT_EQ(ourPlayed.size(), size_t{EVENTS});
  for (int i = 0; i < EVENTS; i++) ASSERT_EQ(ourPlayed[i], i);
}

TEST_F(EventBuffer, AFailedEventStaysAndThoseBeforeItAreNotRepeated) {
  ourRecordingHooks.playMonitorEnterEnd = [](const LockHolder&, ThreadInfo&, const MonitorEnterEndEvent&) {
    throw std::bad_alloc();
  };
  send(1);
  myThread.addEvent(MonitorEnterEndEvent{0, 0, int64_t{1} << 40});
  send(2);
  EXPECT_THROW(replay(myThread), std::bad_alloc);

  ourRecordingHooks.playMonitorEnterEnd = [](const LockHolder&, ThreadInfo&, const MonitorEnterEndEvent& event) {
    ourPlayed.push_back(static_cast<int>(event.timeNs >> 32));
  };
  replay(myThread);
  EXPECT_THAT(ourPlayed, ElementsAre(1, 256, 2));
}

struct UnknownEvent {
  static constexpr ThreadEventId ID{14};
  int32_t field;
};

TEST_F(EventBuffer, AnUnknownKindIsAnInternalError) {
  const LockHolder lock(&ourLock);
  ThreadInfo thread("never ended", "", 0, 0, {}, false);
  thread.addEvent(UnknownEvent{});
  EXPECT_THROW(thread.playEvents(lock), ZFXRuntimeException);
  EXPECT_THAT(myLog.text(), HasSubstr("unexpected eventId: 14"));
}

TEST_F(EventBuffer, CarriesRowsToTheirTable) {
  constexpr int64_t BIG = 0x1'8000'0001;
  constexpr int FULL = 1, TRACED = 2, UNTRACED = 3, DELETED = 4;
  const int id = ourDB->createEventTableByDescription(
      "T\n8\nuptime_ns\n1\nuptime_ns.end\n1\nexception_str\n2\nthread\n0\nframe\n0\nint\n0\nlong\n5\ntext\n2");
  const EventTable& table = *ourDB->findEventTable(id);

  myThread.addEvent(CreateTableRowEvent{id, FULL, BIG, nodeOf(myThread, {"main", "open"})});
  myThread.addEvent(SetInt32ColumnEvent{id, FULL, 5, -7});
  myThread.addEvent(SetLongColumnEvent{id, FULL, 6, -BIG});
  myThread.addEvent(SetStringColumnEvent{id, FULL, 7, std::make_unique<RString>("a text too long to be inline")});
  myThread.addEvent(CloseTableRowEvent{id, FULL, BIG + 1, std::make_unique<RString>("failed")});

  myThread.addEvent(CreateTableRowEvent{id, UNTRACED, 1, TRACING_FRAME_NODE});
  myThread.addEvent(SetStringColumnEvent{id, UNTRACED, 7, {}});
  myThread.addEvent(MethodEnter1Event{nodeOf(myThread, {"traced"}), 0, 0, ourCpuTracingGeneration});
  myThread.addEvent(CreateTableRowEvent{id, TRACED, 1, TRACING_FRAME_NODE});

  myThread.addEvent(CreateTableRowEvent{id, DELETED, 1, 0});
  myThread.addEvent(DeleteTableRowEvent{id, DELETED});
  replay(myThread);

  const EventRecord& row = *table.findEvent(FULL);
  EXPECT_EQ(table.getLong(row, 0), BIG);
  EXPECT_EQ(table.getLong(row, 1), BIG + 1);
  EXPECT_EQ(textOf(table.getInt32(row, 2)), "failed");
  EXPECT_EQ(table.getInt32(row, 3), myThread.myTRN);
  EXPECT_EQ(table.getInt32(row, 4), frameOf({"main", "open"}));
  EXPECT_EQ(table.getInt32(row, 5), -7);
  EXPECT_EQ(table.getLong(row, 6), -BIG);
  EXPECT_EQ(textOf(table.getInt32(row, 7)), "a text too long to be inline");
  EXPECT_EQ(table.getInt32(*table.findEvent(UNTRACED), 4), 0);
  EXPECT_EQ(table.getInt32(*table.findEvent(UNTRACED), 7), 0);
  EXPECT_EQ(table.getInt32(*table.findEvent(TRACED), 4), frameOf({"traced"}));
  EXPECT_EQ(table.findEvent(DELETED), nullptr);
}

TEST_F(EventBuffer, ChargesAllocationsToNodesAndFramesAlike) {
  const int frame = frameOf({"main", "make"});
  myThread.addEvent(AllocationEvent{16, NodeOrFrame::ofNode(nodeOf(myThread, {"main", "make"}))});
  myThread.addEvent(AllocationEvent{int64_t{1} << 33, NodeOrFrame::ofFrame(frame)});
  replay(myThread);

  EXPECT_EQ(allocationsOf(myThread, frame).myObjectCount, 2);
  EXPECT_EQ(allocationsOf(myThread, frame).myByteCount, (int64_t{1} << 33) + 16);
}

}  // namespace
