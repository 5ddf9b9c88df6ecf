#pragma once

#include <cstdint>
#include <memory>

#include "foundation/RIntChunkMap.h"
#include "foundation/RVector.h"

class DB;

// Finds the thread-frame index (TFI) of a thread and a frame: the index of their "thread_frame" row, which their
// "cpu_profiling" and "alloc_info" rows share. A thread is known by its TFI slot, a small number that is reused after
// the thread has been folded. Needs ourLock.
class ThreadFrameIndex {
 public:
  static constexpr int NONE = -1;

  explicit ThreadFrameIndex(DB* db) : myDB(db) {}

  // NONE if the pair has no row and is not to get one.
  int getTFI(int slot, int frame, bool create) {
    if (const FrameMap* map = findMap(slot)) {
      if (const int* tfi = map->find(frame)) return *tfi;
    }
    return create ? addPair(slot, frame) : NONE;
  }

  // Folds a finished thread into another: adds its totals to that thread's, frame by frame, and deletes its rows.
  // The caller may then reuse the slot.
  void changeThread(int slot, int targetSlot);

  // Forgets every pair, without touching a table.
  void clearThreadFrameIndex() { myThreadMaps.clear(); }

  int64_t getAllocatedBytes() const;

 private:
  using FrameMap = RIntChunkMap<int>;

  FrameMap* findMap(int slot) const { return slot < myThreadMaps.size() ? myThreadMaps[slot].get() : nullptr; }
  int addPair(int slot, int frame);
  void foldPair(int tfi, int targetSlot, int frame);

  RVector<std::unique_ptr<FrameMap>> myThreadMaps;  // by slot
  DB* const myDB;
};
