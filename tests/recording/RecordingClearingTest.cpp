#include "recording/RecordingClearing.h"

#include "RecorderFixture.h"
#include "options/RecordingState.h"

namespace {

using RecordingClearing = RecorderFixture;

TEST_F(RecordingClearing, BufferedAllocationsDoNotComeBack) {
  ThreadInfo& thread = startThread();
  const int frame = frameOf({"make"});
  thread.addEvent(AllocationEvent{16, NodeOrFrame::ofFrame(frame)});
  thread.myAllocCountdown = 9;
  ourAllocationRecordingStopNs = 1;
  ourDB->advanceModificationStamp();

  clearAllocationDataImpl(LockHolder(&ourLock));
  thread.addEvent(AllocationEvent{24, NodeOrFrame::ofFrame(frame)});
  replay(thread);

  EXPECT_EQ(allocationsOf(thread, frame).myByteCount, 24);
  EXPECT_EQ(thread.myAllocCountdown, 0);
  EXPECT_GT(ourAllocationRecordingStartNs, 0);
  EXPECT_EQ(ourAllocationRecordingStopNs, 0);
  EXPECT_EQ(ourDB->myTableGenerationTable.getRow(static_cast<int>(Table::AllocInfo)).myStamp,
            ourDB->modificationStamp());
}

}  // namespace
