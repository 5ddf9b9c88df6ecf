// Orders of monitor and exception events that a JVM produces only by chance.

#include "RecorderFixture.h"
#include "recording/Exceptions.h"
#include "recording/Monitors.h"

using testing::ElementsAre;
using testing::FieldsAre;
using testing::HasSubstr;

namespace {

constexpr auto ANY_STAMP = testing::_;

class RecorderReplay : public RecorderFixture {
 protected:
  RecorderReplay() {
    clearMonitorDataImpl(LockHolder(&ourLock));
    Exceptions::clearExceptions(LockHolder(&ourLock));
    ourStatus.set(STATUS_MONITORS);
  }

  ~RecorderReplay() override { Monitors::ourNoStack = false; }

  template <typename Record>
  std::vector<Record> replayedRows(DBTable<Record>& table) {
    replay(myThread);
    std::vector<Record> rows;
    table.forEachRow([&](int, const Record& row) { rows.push_back(row); });
    return rows;
  }

  ThreadInfo& myThread = startThread();
  const int myNode = nodeOf(myThread, {"run"});
  const int myFrame = frameOf({"run"});
  const int myName = StringPool::getStrIDImpl("Some", true);
};

TEST_F(RecorderReplay, APauseNeedsItsBeginAndNeverTakesNegativeTime) {
  const auto begin = [&](int64_t timeNs) { myThread.addEvent(MonitorEnterBeginEvent{myName, myNode, timeNs, 77}); };
  const auto end = [&](int64_t timeNs) { myThread.addEvent(MonitorEnterEndEvent{myName, myNode, timeNs}); };
  begin(1);
  clearMonitorDataImpl(LockHolder(&ourLock));
  end(50);
  begin(60);
  begin(100);
  end(130);
  end(900);
  begin(200);
  end(190);
  EXPECT_THAT(replayedRows(ourDB->myMonitorTable),
              ElementsAre(FieldsAre(ANY_STAMP, myThread.myTRN, myFrame, 77, myName, 30, 2)));
}

// The stop replays every buffer and then clears the bit, while a callback that has passed its gate may still append.
// Its end belongs to a pause that ended before the stop; its begin, to one that can no longer end.
TEST_F(RecorderReplay, APauseThatEndedBeforeTheStopIsRecordedThoughItsEndComesAfter) {
  myThread.addEvent(MonitorEnterBeginEvent{myName, myNode, 10, 77});
  {
    const LockHolder lock(&ourLock);
    playAllEvents(lock);
    ourStatus.clear(STATUS_MONITORS);
  }
  myThread.addEvent(MonitorEnterEndEvent{myName, myNode, 30});
  myThread.addEvent(MonitorEnterBeginEvent{myName, nodeOf(myThread, {"run", "other"}), 40, 77});
  EXPECT_THAT(replayedRows(ourDB->myMonitorTable),
              ElementsAre(FieldsAre(ANY_STAMP, myThread.myTRN, myFrame, 77, myName, 20, 1)));
}

TEST_F(RecorderReplay, WithoutStacksAllPausesShareFrameOne) {
  Monitors::ourNoStack = true;
  myThread.addEvent(MonitorEnterBeginEvent{myName, 1, 10, 77});
  myThread.addEvent(MonitorEnterEndEvent{myName, nodeOf(myThread, {"run", "other"}), 15});
  EXPECT_THAT(replayedRows(ourDB->myMonitorTable),
              ElementsAre(FieldsAre(ANY_STAMP, myThread.myTRN, 1, 77, myName, 5, 1)));
}

TEST_F(RecorderReplay, AnOwnerKeepsItsThreadRowWhileThePauseWaitsInABuffer) {
  ThreadInfo& owner = startThread("owner");
  const int ownerRow = owner.myThreadRow;
  const int ownerTRN = owner.myTRN;
  myThread.addEvent(MonitorEnterBeginEvent{myName, myNode, 10, ownerTRN});
  endThread(owner);
  for (int i = 0; i < 1024; i++) endThread(startThread());

  ASSERT_THAT(myLog.text(), HasSubstr("TRN: gc #"));
  const ThreadRecord* row = ourDB->myThreadTable.findRow(ownerRow);
  EXPECT_TRUE(row != nullptr && row->myTrn == ownerTRN);
}

TEST_F(RecorderReplay, ARethrowAfterAClearingTakesNothingFromAnotherRow) {
  myThread.addEvent(ExceptionEvent{myNode, myNode, myName, 5});
  Exceptions::clearExceptions(LockHolder(&ourLock));
  ThreadInfo& other = startThread();
  other.addEvent(ExceptionEvent{nodeOf(other, {"other"}), 0, myName, 6});
  replay(other);
  myThread.addEvent(ExceptionEvent{myNode, 0, myName, 5});
  EXPECT_THAT(replayedRows(ourDB->myExceptionTable),
              ElementsAre(FieldsAre(ANY_STAMP, other.myTRN, frameOf({"other"}), 0, myName, 1),
                          FieldsAre(ANY_STAMP, myThread.myTRN, myFrame, 0, myName, 1)));
}

TEST_F(RecorderReplay, ExceptionsWithoutAnIdAreNotFoldedAndWithoutAFrameAreDropped) {
  myThread.addEvent(ExceptionEvent{myNode, 0, 0, 0});
  myThread.addEvent(ExceptionEvent{myNode, 0, 0, 0});
  myThread.addEvent(ExceptionEvent{TRACING_FRAME_NODE, 0, 0, 9});
  EXPECT_THAT(replayedRows(ourDB->myExceptionTable),
              ElementsAre(FieldsAre(ANY_STAMP, myThread.myTRN, myFrame, 0, StringPool::getStrIDImpl("<unknown>"), 2)));
  EXPECT_THAT(myLog.text(), HasSubstr("warning: p_e: 1: -1 0 0 9"));
}

}  // namespace
