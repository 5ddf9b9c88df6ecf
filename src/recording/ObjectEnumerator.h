#pragma once

#include <jni.h>

#include <cstdint>

#include "foundation/IndexPool.h"
#include "foundation/RIntChunkMap.h"
#include "foundation/RLock.h"
#include "foundation/RMap.h"
#include "threads/ThreadEvents.h"

class ThreadInfo;

struct ObjectAllocatorRecord {
  int64_t myAllocationTimeMs = 0;  // uptime; 0 if the record has no allocation data
  int32_t myTRN = 0;               // of the allocating thread
  NodeOrFrame mySite{};            // a node only while that thread has a ThreadInfo
  int32_t myObjectIndex = 0;       // in the last heap dump
  int32_t myObjectID = 0;          // in the object maps of probes
  bool myUsed = false;

  bool operator==(const ObjectAllocatorRecord&) const = default;
};

using JavaObjectInfo = ObjectAllocatorRecord;

// Keeps a record for each live object whose allocation was recorded, or to which a probe has given an id. The record's
// index is the object's "pure tag": the low half of its tag in ourJVMTI. Pure tags below 1 have no record.
//
// The one instance is ourObjectEnumerator. Any thread may call it, a heap callback too: each operation takes the
// enumerator's own lock, a leaf. Only the two that are given an object call JVMTI.
class ObjectEnumerator {
 public:
  // Notes where a new object comes from, in the record that it has or in a new one. False if that was noted before.
  bool createObjectAllocator(jobject object, const ThreadInfo* thread, NodeOrFrame site);
  // An object without a record gets one that has no allocation data. The object keeps its generation.
  void setObjectID(jobject object, int id);

  // Without a record in use, zeroes all but `myUsed`.
  void getJavaObjectInfo(int pureTag, JavaObjectInfo* info);
  // The record must be in use.
  void setObjectIndex(int pureTag, int index);

  // Frees the record and notes the object's age. Between two flushes, only the first object that is freed of each
  // thread and site gives its age.
  void onObjectFree(int pureTag);

  // Whether any record names the thread as its object's allocator.
  bool hasObjectsOf(int trn);

  // Takes the allocation data out of every record.
  void clearAllocators();

  // Adds the ages noted so far to "alloc_info". Those of a thread that has ended go to ourOldestFinishedThreads.
  void flushCollectedObjectAgesToDB(const LockHolder&);
  // For a thread that ends, and its call tree with it: turns the nodes in its records into frames.
  void flushObjectAllocationDataForThread(const LockHolder&, ThreadInfo* thread);

 private:
  // The records whose site is a node form one list per thread, so a thread's end visits only its own.
  struct Slot {
    bool isListed() const { return record.myUsed && record.mySite.node() > 0; }
    bool operator==(const Slot&) const = default;

    ObjectAllocatorRecord record;
    int32_t previous = 0;
    int32_t next = 0;
  };

  // These need myLock.
  Slot& slotAt(int index);
  int addRecord(int objectID);
  void setAllocator(int index, int trn, NodeOrFrame site, int64_t timeMs);
  void unlist(const Slot& slot);
  void flushCollectedObjectAgesToDBImpl(const LockHolder&);
  int convertNodesToFrames(ThreadInfo& thread);

  RLock myLock{"ObjectEnumeratorLock"};
  IndexPool myIndexPool;
  RIntChunkMap<Slot> mySlots{2};
  int myUsedCount = 0;
  RMap<int, int> myObjectCounts;                   // by TRN; none is 0
  RMap<int, int> myListHeads;                      // by TRN
  RMap<int64_t, int64_t> myCollectedAgesMs{4096};  // by TRN (high half) and site (low half)
  int myThreadFlushCount = 0;                      // needs ourLock
};
