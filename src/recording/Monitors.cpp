// The database side of monitor profiling.

#include "recording/Monitors.h"

#include <algorithm>

#include "foundation/Immortal.h"
#include "options/AgentState.h"
#include "recording/ClassNameTags.h"
#include "recording/KeyedRows.h"

namespace {

struct MonitorKey {
  int trn;
  int ownerTRN;
  int classNameId;
  int frame;

  MonitorRecord emptyRow() const {
    return {.myTrn = trn, .myFrame = frame, .myOwnerTrn = ownerTRN, .myClassNameId = classNameId};
  }

  bool operator==(const MonitorKey&) const = default;
  friend int rmap_hashCode(const MonitorKey& key) {
    return hashKeyFields(key.trn, key.frame, key.ownerTRN, key.classNameId);
  }
};

struct OwnerTRNAndTime {
  int ownerTRN = 0;
  int64_t beginNs = 0;
};

RMap<MonitorKey, int>& ourMonitorKey2DBIndex = immortal<RMap<MonitorKey, int>>(1024);
// The pauses that have begun and not ended.
RMap<int, OwnerTRNAndTime>& ourTRN2OwnerTRNAndTime = immortal<RMap<int, OwnerTRNAndTime>>(1024);

// Whichever frame was made first. Readers must find one under this index.
int getFrameWithoutStack() {
  constexpr int FIRST_FRAME = 1;
  if (ourFrameTable->findRow(FIRST_FRAME) == nullptr) RFrameStorage::getUnknownAllocatorFrame();
  return FIRST_FRAME;
}

// 0 if the pause is not to be recorded.
int getRecordIndex(const LockHolder&, ThreadInfo& thread, int classNameId, int node, int ownerTRN) {
  const int frame = Monitors::ourNoStack ? getFrameWithoutStack() : thread.getFrameFromNode(node);
  if (frame == 0) return 0;
  return findOrAddRow(ourMonitorKey2DBIndex, requireDB().myMonitorTable,
                      MonitorKey{thread.myTRN, ownerTRN, classNameId, frame});
}

}  // namespace

// The callbacks decide what is recorded, by the bit. After a stop, a buffer can still receive an event from a callback
// that passed that test before: an end then closes a pause that ended before the stop, but a begin can no longer end.
void Monitors::playMonitorEnterBegin(const LockHolder& lock, ThreadInfo& thread, const MonitorEnterBeginEvent& event) {
  if (!isMonitorProfiling()) return;
  if (getRecordIndex(lock, thread, event.classNameId, event.node, event.ownerTRN) == 0) return;
  ourTRN2OwnerTRNAndTime.put(thread.myTRN, {event.ownerTRN, event.timeNs});
}

void Monitors::playMonitorEnterEnd(const LockHolder& lock, ThreadInfo& thread, const MonitorEnterEndEvent& event) {
  const OwnerTRNAndTime begin = ourTRN2OwnerTRNAndTime.remove(thread.myTRN);
  if (begin.beginNs == 0) return;
  const int index = getRecordIndex(lock, thread, event.classNameId, event.node, begin.ownerTRN);
  if (index == 0) return;

  MonitorRecord& row = ourDB->myMonitorTable.changeRow(index);
  row.myTotalTimeNs += std::max<int64_t>(event.timeNs - begin.beginNs, 0);
  row.myCount++;
}

void Monitors::mergeMonitorUsage(const LockHolder&, const RSet<int>& trns) {
  mergeRowsOfThreads(ourMonitorKey2DBIndex, requireDB().myMonitorTable, trns,
                     [](MonitorRecord& target, const MonitorRecord& row) {
                       target.myTotalTimeNs += row.myTotalTimeNs;
                       target.myCount += row.myCount;
                     });
}

void Monitors::clearMonitorData(const LockHolder& lock) {
  // The tags first: the events that threads queue meanwhile are from before the clearing too.
  clearAllTags(ourJVMTI5);
  playAllEvents(lock);
  ourTRN2OwnerTRNAndTime.clearMap();
  ourMonitorKey2DBIndex.clearMap();
  requireDB().clearTable(Table::Monitors);
}
