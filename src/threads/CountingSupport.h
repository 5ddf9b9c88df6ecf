#pragma once

#include <jni.h>

#include <atomic>
#include <cstdint>

#include "db/DBTable.h"
#include "foundation/RLock.h"
#include "foundation/RMap.h"
#include "foundation/RVector.h"

// Call counting and object counting keep no stacks: each method and each allocation point has a 64-bit counter in
// native memory, whose address is a constant in the instrumented code. To keep threads off each other's cache lines a
// counter has several replicas, REPLICA_STRIDE counters apart, and its value is their sum.
//
// Counters are never moved, freed or reset. Any thread may add to one without a lock; all else needs ourLock unless
// said otherwise.
class CountingSupportBase {
 public:
  static constexpr int REPLICA_STRIDE = 4096;

  // A block holds all replicas of REPLICA_STRIDE consecutive counters, and is null until one of them is asked for.
  using CounterBlocks = RVector<int64_t*>;

  // The number of replicas, 4 or 8; the same for the life of the process. Needs no lock.
  static int getFactor();

  // Whether the Java half can reach native memory, without which no counting mode starts. Calls into Java.
  static bool ensureUnsafeCreated(const NoLock&, JNIEnv* env);

  // The first replica of a counter.
  static int64_t* getCounterPtrImpl(int index, CounterBlocks& blocks);

  // Adds 1 to the thread's replica, atomically. Needs no lock.
  static void increment(int64_t* counter, int trn) {
    std::atomic_ref(counter[(trn & (getFactor() - 1)) * REPLICA_STRIDE]).fetch_add(1, std::memory_order_relaxed);
  }

 protected:
  template <typename Record>
  static void applyCountsToDBTableImpl(const LockHolder&, DBTable<Record>* table, const CounterBlocks& blocks);
  template <typename Record>
  static void clearDBTableImpl(const LockHolder&, DBTable<Record>* table);

 private:
  static inline std::atomic<bool> ourUnsafeCreated = false;
};

// The counters of "call_count", by method id.
class CallCounting : public CountingSupportBase {
 public:
  static CounterBlocks& ourCounterBlocks;

  // Brings the table up to date. Stamps only the rows whose counters have moved.
  static void applyCounts(const LockHolder&);
  // Makes readers of the table count from zero again.
  static void clearCounts(const LockHolder&);
};

// The counters of "alloc_object_count", by allocation point.
class AllocObjectCounting : public CountingSupportBase {
 public:
  static CounterBlocks& ourCounterBlocks;

  // The row in "alloc_point" for objects of one class made at one place. It is added if new, and never removed.
  static int getAllocPointIndex(int codePoint, int classNameId);
  // The counter of such a point. The class is given by the method id of its "<<init>>" pseudo method.
  static int64_t* getCounterPtr(int method, int line, int classId);

  // As in CallCounting.
  static void applyCounts(const LockHolder&);
  static void clearCounts(const LockHolder&);

 private:
  static RMap<int64_t, int>& ourAllocPointKey2Index;
};

// An allocation point as a thread meets it, and so the key under which it remembers the point's counter.
struct AllocationPlace {
  int method;
  int line;
  int classId;

  bool operator==(const AllocationPlace&) const = default;
  friend int rmap_hashCode(const AllocationPlace& place) { return mixedHash(place.method, place.line, place.classId); }
};
