/*
 * Keeps a slot for an object under the low half of its JVMTI tag, saying who allocated it, where
 * and when, and which id a probe gave it. The first allocation report or id takes an index from
 * the pool, and the object's freeing returns it. Slots whose site is a call tree node are also
 * chained per thread, so that a thread's end can turn them into frames while its tree still
 * exists. Ages of freed objects gather under myLock until a flush, whose callers hold ourLock as
 * well, adds them to the database.
 */
#include "recording/ObjectEnumerator.h"

#include "options/AgentState.h"
#include "options/RecordingState.h"
#include "platform/JvmtiUtils.h"
#include "platform/UptimeProvider.h"
#include "threads/ThreadInfo.h"

namespace {

// Selects the high half of a tag, so that a new index can replace the low half and leave the
// generation alone: tag 0x500000007 with index 9 becomes 0x500000009.
constexpr jlong GENERATION_MASK = ~jlong{UINT32_MAX};

// The unsigned cast keeps a negative site value from spreading its sign bits over the TRN. TRN 3
// with site value -2 gives 0x3FFFFFFFE, which the flush splits into 3 and -2 again.
int64_t ageKey(const ObjectAllocatorRecord& record) {
  return int64_t{record.myTRN} << 32 | static_cast<uint32_t>(record.mySite.value);
}

// A frame can still be resolved after its thread has gone, but a node needs that thread's tree. An
// age under such a node is therefore dropped with a warning.
void addAgeToDB(DB& db, int trn, NodeOrFrame site, int64_t ageMs) {
  ThreadInfo* thread = ThreadInfo::ourTRN2ThreadInfo.get(trn);
  if (thread == nullptr && !site.isFrame()) {
    Logger::message(concat("warning: flushCollectedObjectAgesToDB: trn=", trn, " node=", site.node()));
    return;
  }
  if (thread == nullptr) thread = notNull(ourOldestFinishedThreads);
  db.myAllocInfoTable.changeRow(thread->getTFI(thread->getFrame(site))).myCollectedAgeMs += ageMs;
}

}  // namespace

ObjectEnumerator::Slot& ObjectEnumerator::slotAt(int index) {
  R_ASSERT(index >= 0);
  return *mySlots.getPtr(index, true);
}

int ObjectEnumerator::addRecord(int objectID) {
  const int index = myIndexPool.nextIndex();
  slotAt(index) = {{.myObjectID = objectID, .myUsed = true}};
  myUsedCount++;
  return index;
}

// The slot must have no TRN yet. A second call for the same allocation would count the object
// twice and link the slot into a list again.
void ObjectEnumerator::setAllocator(int index, int trn, NodeOrFrame site, int64_t timeMs) {
  Slot& slot = slotAt(index);
  slot.record.myAllocationTimeMs = timeMs;
  slot.record.myTRN = trn;
  slot.record.mySite = site;
  myObjectCounts.getOrInsert(trn)++;

  if (slot.isListed()) {
    slot.previous = 0;
    // The slot becomes the new head and the former head its successor, with 0 ending the list. If
    // 7 was the head, adding 9 gives 9 -> 7, and slot 7 gets 9 as its previous.
    slot.next = std::exchange(myListHeads.getOrInsert(trn), index);
    if (slot.next != 0) slotAt(slot.next).previous = index;
  }
}

// A slot without a predecessor is the head, so the map entry has to move on to its successor. For
// the last slot that stores 0, which reads as an empty list.
void ObjectEnumerator::unlist(const Slot& slot) {
  if (slot.next != 0) slotAt(slot.next).previous = slot.previous;
  if (slot.previous != 0) {
    slotAt(slot.previous).next = slot.next;
  } else {
    myListHeads.put(slot.record.myTRN, slot.next);
  }
}

bool ObjectEnumerator::createObjectAllocator(jobject object, const ThreadInfo* thread, NodeOrFrame site) {
  const int64_t nowMs = ourUptimeProvider.getUptimeMs();
  // The JVM's sampling reports an object before any code has seen it. Instrumented code and JNI report it after its
  // constructor, where a probe may have given it an id, and a class object is reported again when it is prepared.
  jlong tag = 0;
  if (!hasHeapSampling()) CHECK_JVMTI(ourJVMTI->GetTag(object, &tag));

  int index = static_cast<int>(tag);
  {
    const LockHolder holder(&myLock);
    if (index < 1 || !slotAt(index).record.myUsed) index = addRecord(0);
    // The first report wins: a record that names an allocator already keeps its site and time.
    if (slotAt(index).record.myTRN != 0) return false;
    setAllocator(index, thread->myTRN, site, nowMs);
  }
  // Written after myLock is released, so that no JVMTI call runs under it.
  CHECK_JVMTI(ourJVMTI->SetTag(object, (tag & GENERATION_MASK) | index));
  return true;
}

void ObjectEnumerator::setObjectID(jobject object, int id) {
  jlong tag = 0;
  CHECK_JVMTI(ourJVMTI->GetTag(object, &tag));
  int index = 0;
  {
    const LockHolder holder(&myLock);
    if (const int pureTag = static_cast<int>(tag); pureTag >= 1) {
      if (ObjectAllocatorRecord& record = slotAt(pureTag).record; record.myUsed) {
        record.myObjectID = id;
        return;
      }
      Logger::message(concat("warning: ObjectEnumerator::setObjectID: !myUsed for pureTag ", pureTag));
    }
    index = addRecord(id);
  }
  CHECK_JVMTI(ourJVMTI->SetTag(object, (tag & GENERATION_MASK) | index));
}

// On a miss the caller's myUsed survives, so it tells a miss from a hit only if the caller cleared
// it before.
void ObjectEnumerator::getJavaObjectInfo(int pureTag, JavaObjectInfo* info) {
  *info = {.myUsed = notNull(info)->myUsed};
  if (pureTag < 1) return;
  const LockHolder holder(&myLock);
  if (const ObjectAllocatorRecord& record = slotAt(pureTag).record; record.myUsed) *info = record;
}

void ObjectEnumerator::setObjectIndex(int pureTag, int index) {
  R_ASSERT(pureTag >= 1);
  const LockHolder holder(&myLock);
  ObjectAllocatorRecord& record = slotAt(pureTag).record;
  R_ASSERT(record.myUsed);
  record.myObjectIndex = index;
}

void ObjectEnumerator::onObjectFree(int pureTag) {
  if (pureTag < 1) return;
  const LockHolder holder(&myLock);
  Slot& slot = slotAt(pureTag);
  if (!slot.record.myUsed) {
    // The index is in the pool already, or was never handed out.
    Logger::message(concat("warning: ObjectEnumerator::onObjectFree: unknown pureTag ", pureTag));
    return;
  }

  // Records with time 0, which have only a probe's id or lost their data in clearAllocators, give
  // no age.
  if (const int64_t key = ageKey(slot.record); slot.record.myAllocationTimeMs > 0 && !myCollectedAgesMs.contains(key)) {
    myCollectedAgesMs.put(key, ourUptimeProvider.getUptimeMs() - slot.record.myAllocationTimeMs);
  }
  // Unlisting and the count need the site, the TRN and the links, so both come before the slot is
  // reset.
  if (slot.isListed()) unlist(slot);
  if (const int trn = slot.record.myTRN; trn != 0 && --myObjectCounts.getOrInsert(trn) == 0) myObjectCounts.remove(trn);
  slot = {};
  myUsedCount--;
  myIndexPool.releaseIndex(pureTag);
}

bool ObjectEnumerator::hasObjectsOf(int trn) {
  const LockHolder holder(&myLock);
  return myObjectCounts.contains(trn);
}

// The slots stay in use, because the tags of live objects still name them. Their links may go
// stale: without a node no slot counts as listed, and setAllocator writes both links anew when one
// is listed again.
void ObjectEnumerator::clearAllocators() {
  const LockHolder holder(&myLock);
  mySlots.forEach([](int, Slot& slot) {
    slot.record.myAllocationTimeMs = 0;
    slot.record.myTRN = 0;
    slot.record.mySite = {};
  });
  myObjectCounts.clearMap();
  myListHeads.clearMap();
}

void ObjectEnumerator::flushCollectedObjectAgesToDB(const LockHolder& lock) {
  const LockHolder holder(&myLock);
  flushCollectedObjectAgesToDBImpl(lock);
}

// The caller holds myLock.
void ObjectEnumerator::flushCollectedObjectAgesToDBImpl(const LockHolder&) {
  if (myCollectedAgesMs.isEmpty()) return;
  DB& db = requireDB();
  for (const auto [key, ageMs] : myCollectedAgesMs) {
    addAgeToDB(db, static_cast<int>(key >> 32), {static_cast<int32_t>(key)}, ageMs);
  }
  myCollectedAgesMs.clearMap();
}

// Removing the head gives up the whole list at once. Each slot stops being listed when its site
// becomes a frame, so a later onObjectFree does not follow the links left in it.
int ObjectEnumerator::convertNodesToFrames(ThreadInfo& thread) {
  int converted = 0;
  for (int index = myListHeads.remove(thread.myTRN); index != 0; converted++) {
    Slot& slot = slotAt(index);
    slot.record.mySite = NodeOrFrame::ofFrame(thread.getFrame(slot.record.mySite));
    index = slot.next;
  }
  return converted;
}

void ObjectEnumerator::flushObjectAllocationDataForThread(const LockHolder& lock, ThreadInfo* thread) {
  notNull(thread);
  if (!ourAllocationRecordingHasEverStarted) return;

  const int64_t startMs = ourUptimeProvider.getUptimeMs();
  int converted = 0;
  int used = 0;
  {
    // In one holding, so that no age is noted under a node in between.
    const LockHolder holder(&myLock);
    // Ages noted under this thread's nodes must be written while ourTRN2ThreadInfo still finds it;
    // afterwards addAgeToDB would drop them.
    flushCollectedObjectAgesToDBImpl(lock);
    converted = convertNodesToFrames(*thread);
    used = myUsedCount;
  }

  myThreadFlushCount++;
  if (const int64_t elapsedMs = ourUptimeProvider.getUptimeMs() - startMs; elapsedMs >= 1 || converted >= 1) {
    Logger::message(concat("f_t_a_d: #", myThreadFlushCount, " trn=", thread->myTRN, " conv=", converted, '/', used,
                           " ms=", elapsedMs));
  }
}
