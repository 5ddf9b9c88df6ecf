/*
 * Keeps one map from frame to TFI per thread slot, in step with the rows of the thread_frame
 * table. addPair creates a row and its map entry together. changeThread takes a slot's map away
 * and passes each pair to foldPair, which moves the totals to the target slot and deletes the old
 * rows.
 */
#include "db/ThreadFrameIndex.h"

#include "db/DB.h"

namespace {

constexpr int FIRST_CHUNKS = 8;

}  // namespace

int ThreadFrameIndex::addPair(int slot, int frame) {
  R_ASSERT(frame >= 0);
  if (slot >= myThreadMaps.size()) myThreadMaps.resize(slot + 1);
  std::unique_ptr<FrameMap>& map = myThreadMaps[slot];
  if (map == nullptr) map = std::make_unique<FrameMap>(FIRST_CHUNKS, NONE);
  // The directory counts chunks, hence the division; the 64-bit product keeps a large frame from
  // overflowing.
  if (frame >= map->getEndIndex()) {
    // Half as much again as this frame needs.
    map->growDirectory(static_cast<int>(int64_t{frame} * 3 / (2 * FrameMap::CHUNK_SIZE) + 1));
  }

  int& entry = *map->getPtr(frame, true);
  entry = myDB->myThreadFrameTable.addRow({.myTfiSlot = slot, .myFrame = frame});
  return entry;
}

void ThreadFrameIndex::changeThread(int slot, int targetSlot) {
  R_ASSERT(slot != targetSlot);
  if (findMap(slot) == nullptr) return;
  // Moving the map out empties the slot for reuse. It also keeps the iteration valid when addPair
  // resizes myThreadMaps for the target slot.
  const std::unique_ptr<FrameMap> map = std::move(myThreadMaps[slot]);
  map->forEach([&](int frame, int tfi) { foldPair(tfi, targetSlot, frame); });
}

void ThreadFrameIndex::foldPair(int tfi, int targetSlot, int frame) {
  DBTable<CpuProfilingRecord>& times = myDB->myCpuProfilingTable;
  if (const CpuProfilingRecord* row = times.getRecordPtr(tfi, false)) {
    // The target pair is created only where there are totals to add, so a pair without any leaves
    // no new row.
    CpuProfilingRecord& sum = times.changeRow(getTFI(targetSlot, frame, true));
    sum.myTimeNs += row->myTimeNs;
    sum.myInvocationCount += row->myInvocationCount;
    times.markDeleted(tfi);
  }

  DBTable<AllocInfoRecord>& allocations = myDB->myAllocInfoTable;
  if (const AllocInfoRecord* row = allocations.getRecordPtr(tfi, false)) {
    AllocInfoRecord& sum = allocations.changeRow(getTFI(targetSlot, frame, true));
    sum.myObjectCount += row->myObjectCount;
    sum.myByteCount += row->myByteCount;
    sum.myCollectedAgeMs += row->myCollectedAgeMs;
    allocations.markDeleted(tfi);
  }

  // Last, or the target pair could be given this very index.
  myDB->myThreadFrameTable.deleteRow(tfi);
}

int64_t ThreadFrameIndex::getAllocatedBytes() const {
  // Counts the reserved slots, not just those in use.
  int64_t bytes = (int64_t{myThreadMaps.capacity()} + 1) * int64_t{sizeof(void*)};
  for (const auto& map : myThreadMaps) {
    if (map != nullptr) bytes += map->getAllocatedBytes();
  }
  return bytes;
}
