#pragma once

#include <cstdint>
#include <optional>

#include "analysis/BigArrayWithMapFallback.h"
#include "analysis/BigIntArray64.h"
#include "analysis/RefTable.h"

// What the analysis side knows about the objects 1 to n of one heap snapshot; 0 means no object.
//
// Object numbers come from Java. The methods trust them, so pass each through checked() first. The reference
// setters do that by themselves, which is why a walk over references() can trust every target. One thread at a time.
class ObjectStorage {
 public:
  using SmallValues = BigArrayWithMapFallback<unsigned char, int, -1, 0>;

  // The largest n: the reference index holds two ints for each of the objects 0 to n in one presized array.
  static constexpr int MAX_OBJECTS = RPresizedVector<int>::MAX_SIZE / 2 - 1;

  // Fatal if n is below 1; above MAX_OBJECTS, it fails like an allocation.
  explicit ObjectStorage(int n);

  // n + 1
  int count() const { return myCount; }

  // Answers the number; fatal unless it is from 0 to n.
  int checked(int object) const {
    R_ASSERT(object >= 0 && object < myCount);
    return object;
  }

  const RefTable& references() const { return myReferences; }
  void createRefs(int object, int count) { myReferences.createRefs(checked(object), count); }
  void setNewRefCount(int object, int count) { myReferences.setNewRefCount(checked(object), count); }

  // False, with nothing stored, if the object has no such slot.
  [[nodiscard]] bool setRef(int object, int target, int index) {
    if (!myReferences.hasSlot(checked(object), index)) return false;
    myReferences.setRef(object, checked(target), index);
    return true;
  }

  int getDominator(int object) const { return myDominators[object]; }
  void setDominator(int object, int dominator) { myDominators[object] = dominator; }

  int getGeneration(int object) const { return myGenerations ? myGenerations->get(object) : 0; }
  void setGeneration(int object, int generation);

  // -1 by default.
  int getDepth(int object) const { return myDepths.get(object); }
  void setDepth(int object, int depth) { myDepths.set(object, depth); }

  int getAllocatorFrame(int object) const { return myAllocatorFrames.get(object); }
  int getAllocatorTrn(int object) const { return myAllocatorTrns.get(object); }  // -1 by default
  int64_t getAllocatorTimestampMs(int object) const;
  void setAllocator(int object, int frame, int trn, int64_t timestampMs);

  // -1 by default.
  int getArrayLength(int object) const { return myArrayLengths.get(object); }
  void setArrayLength(int object, int length) { myArrayLengths.set(object, length); }

  int64_t getPrimitiveDataPosition(int object) const;
  void setPrimitiveDataPosition(int object, int64_t position);

  int getCRC32(int object) const { return myCrc32s.get(object); }
  void setCRC32(int object, int crc32) { myCrc32s.set(object, crc32); }

  int64_t getOID(int object) const;
  void setOID(int object, int64_t id);

  // One line each on how many array lengths, generations and depths needed their maps.
  RString getStatistics() const;

 private:
  using Generations = BigArrayWithMapFallback<uint16_t, int, 0, 0>;

  int myCount;
  RefTable myReferences;
  BigIntArray64Presized myDominators;
  std::optional<Generations> myGenerations;  // absent while every generation is 0
  SmallValues myDepths;
  BigIntArray64 myAllocatorFrames;
  BigIntArray64 myAllocatorTrns{-1};
  BigIntArray64 myAllocatorTimestamps;  // two ints for each object
  SmallValues myArrayLengths;
  BigIntArray64 myPrimitiveDataPositions;  // two ints for each object
  BigIntArray64 myCrc32s;
  BigIntArray64 myIdLowHalves;
  BigIntArray64 myIdHighHalves;  // costs nothing while all ids fit 32 bits
};
