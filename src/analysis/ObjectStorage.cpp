/*
 * Spreads an object's 64-bit values over int arrays and joins them again on reading. Timestamps
 * and data positions lie as neighbouring pairs in one array, the high half first, while the halves
 * of an id go to two arrays, so that the high one can stay unwritten. Generations get their array
 * at the first one that is not 0.
 */
#include "analysis/ObjectStorage.h"

#include <climits>

namespace {

int highHalf(int64_t value) {
  return static_cast<int>(value >> 32);
}

int lowHalf(int64_t value) {
  return static_cast<int>(value);
}

int64_t joinHalves(int high, int low) {
  // The unsigned cast keeps a low half with its top bit set from spreading ones over the high
  // half: 0 and -1 join to 4294967295, not to -1.
  return int64_t{high} << 32 | static_cast<uint32_t>(low);
}

// A 64-bit value takes two ints of a chunked array, whose index is an int.
static_assert(2 * int64_t{ObjectStorage::MAX_OBJECTS} + 1 <= INT_MAX);

int64_t getLong(const BigIntArray64& array, int object) {
  return joinHalves(array.get(2 * object), array.get(2 * object + 1));
}

void setLong(BigIntArray64& array, int object, int64_t value) {
  array.set(2 * object, highHalf(value));
  array.set(2 * object + 1, lowHalf(value));
}

}  // namespace

ObjectStorage::ObjectStorage(int n)
    : myCount(n + 1),
      myReferences("r", myCount),
      myDominators("i", myCount),
      myDepths(myCount),
      myArrayLengths(myCount) {
  R_ASSERT(n >= 1);
}

void ObjectStorage::setGeneration(int object, int generation) {
  if (!myGenerations) {
    // Once the array exists, a 0 is stored like any other value, or an earlier generation would
    // stay in place.
    if (generation == 0) return;
    myGenerations.emplace(myCount);
  }
  myGenerations->set(object, generation);
}

int64_t ObjectStorage::getAllocatorTimestampMs(int object) const {
  return getLong(myAllocatorTimestamps, object);
}

void ObjectStorage::setAllocator(int object, int frame, int trn, int64_t timestampMs) {
  myAllocatorTrns.set(object, trn);
  myAllocatorFrames.set(object, frame);
  setLong(myAllocatorTimestamps, object, timestampMs);
}

int64_t ObjectStorage::getPrimitiveDataPosition(int object) const {
  return getLong(myPrimitiveDataPositions, object);
}

void ObjectStorage::setPrimitiveDataPosition(int object, int64_t position) {
  setLong(myPrimitiveDataPositions, object, position);
}

int64_t ObjectStorage::getOID(int object) const {
  return joinHalves(myIdHighHalves.get(object), myIdLowHalves.get(object));
}

void ObjectStorage::setOID(int object, int64_t id) {
  myIdLowHalves.set(object, lowHalf(id));
  // Comparing with the stored half, rather than with 0, also clears it when a small id replaces a
  // large one.
  if (myIdHighHalves.get(object) != highHalf(id)) myIdHighHalves.set(object, highHalf(id));
}

RString ObjectStorage::getStatistics() const {
  return concat("AL: ", myArrayLengths.getStatistics(), '\n',                                     //
                "GEN: ", myGenerations ? myGenerations->getStatistics() : RString("null"), '\n',  //
                "DEPTHS: ", myDepths.getStatistics(), '\n');
}
