/*
 * Keeps counters in native blocks made on first use and brings their sums into database tables on
 * request. An index is split into a block number and a slot, and the sum over the slot's replicas
 * becomes the row's total. Clearing leaves the counters alone: it applies them once more and then
 * raises each row's base to its total. For objects, the allocation point's row number serves as
 * the counter's index.
 */
#include "threads/CountingSupport.h"

#include "db/CodePointStorage.h"
#include "db/DB.h"
#include "foundation/Immortal.h"
#include "options/Options.h"
#include "platform/JNIUtils.h"
#include "platform/JavaGlobals.h"

CountingSupportBase::CounterBlocks& CallCounting::ourCounterBlocks = immortal<CounterBlocks>();
CountingSupportBase::CounterBlocks& AllocObjectCounting::ourCounterBlocks = immortal<CounterBlocks>();
RMap<int64_t, int>& AllocObjectCounting::ourAllocPointKey2Index = immortal<RMap<int64_t, int>>(1000);

namespace {

constexpr int BLOCK_BITS = 12;
static_assert(CountingSupportBase::REPLICA_STRIDE == 1 << BLOCK_BITS);

int64_t sumReplicas(int64_t* counter, int factor) {
  int64_t sum = 0;
  for (int replica = 0; replica < factor; replica++) {
    sum += std::atomic_ref(counter[replica << BLOCK_BITS]).load(std::memory_order_relaxed);
  }
  return sum;
}

}  // namespace

int CountingSupportBase::getFactor() {
  // Fixed at the first call, because the size of the blocks and the replica that increment() picks
  // both depend on it.
  static const int ourCounterFactor =
      ourOptions.isInternalOption("_cf8") && !ourOptions.isInternalOption("_cf4") ? 8 : 4;
  return ourCounterFactor;
}

bool CountingSupportBase::ensureUnsafeCreated(const NoLock&, JNIEnv* env) {
  if (ourIsJRockit) return false;
  if (ourUnsafeCreated) return true;

  Logger::message("ensureUnsafeCreated()");
  const jmethodID method = notNull(env->GetStaticMethodID(ourClassCoreGlobalRef, "ensureUnsafeCreated", "()Z"));
  // Only success is remembered, so a later call asks Java again after a failure.
  if (env->CallStaticBooleanMethod(ourClassCoreGlobalRef, method) == JNI_TRUE) ourUnsafeCreated = true;
  assertJNI(env);
  return ourUnsafeCreated;
}

int64_t* CountingSupportBase::getCounterPtrImpl(int index, CounterBlocks& blocks) {
  // Index 5000 gives block 1 and slot 904. Growing the vector moves only the pointers to the
  // blocks, so counter addresses handed out before stay valid.
  const int number = index >> BLOCK_BITS;
  if (number >= blocks.size()) blocks.resize(number + 1);
  int64_t*& block = blocks[number];
  if (block == nullptr) block = allocateRaw<int64_t>(getFactor() * REPLICA_STRIDE, Fill::Zero).release();
  return block + (index & (REPLICA_STRIDE - 1));
}

template <typename Record>
void CountingSupportBase::applyCountsToDBTableImpl(const LockHolder&, DBTable<Record>* table,
                                                   const CounterBlocks& blocks) {
  if (!ourUnsafeCreated) return;
  const int factor = getFactor();
  for (int number = 0; number < blocks.size(); number++) {
    if (blocks[number] == nullptr) continue;
    for (int slot = 0; slot < REPLICA_STRIDE; slot++) {
      const int index = number << BLOCK_BITS | slot;
      const int64_t total = sumReplicas(blocks[number] + slot, factor);
      const Record* row = table->findRow(index);
      // A counter still at zero gets no row, and a row whose total is unchanged is left as it is.
      if (total != (row != nullptr ? row->myTotal : 0)) table->changeRow(index).myTotal = total;
    }
  }
}

template <typename Record>
void CountingSupportBase::clearDBTableImpl(const LockHolder&, DBTable<Record>* table) {
  table->forEachRow([&](int, Record& row) {
    if (row.myBase != row.myTotal) table->touch(row).myBase = row.myTotal;
  });
}

void CallCounting::applyCounts(const LockHolder& lock) {
  applyCountsToDBTableImpl(lock, &requireDB().myCallCountTable, ourCounterBlocks);
}

void CallCounting::clearCounts(const LockHolder& lock) {
  // Applied first, or additions made before the clearing would show up as new ones at the next
  // applyCounts().
  applyCounts(lock);
  clearDBTableImpl(lock, &requireDB().myCallCountTable);
}

int AllocObjectCounting::getAllocPointIndex(int codePoint, int classNameId) {
  // The cast keeps a negative classNameId from spreading its sign over the code point in the upper
  // 32 bits. An index of 0 marks a key that has no row yet.
  int& index = ourAllocPointKey2Index.getOrInsert(int64_t{codePoint} << 32 | static_cast<uint32_t>(classNameId));
  if (index == 0)
    index = requireDB().myAllocPointTable.addRow({.myCodePoint = codePoint, .myClassNameId = classNameId});
  return index;
}

int64_t* AllocObjectCounting::getCounterPtr(int method, int line, int classId) {
  const int classNameId = requireDB().myMethodTable.getRow(classId).myClassNameId;
  const int point = getAllocPointIndex(CodePointStorage::getCodePoint(method, line), classNameId);
  return getCounterPtrImpl(point, ourCounterBlocks);
}

void AllocObjectCounting::applyCounts(const LockHolder& lock) {
  applyCountsToDBTableImpl(lock, &requireDB().myAllocObjectCountTable, ourCounterBlocks);
}

void AllocObjectCounting::clearCounts(const LockHolder& lock) {
  applyCounts(lock);
  clearDBTableImpl(lock, &requireDB().myAllocObjectCountTable);
}
