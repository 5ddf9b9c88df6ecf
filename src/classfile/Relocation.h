#pragma once

#include <span>

#include "foundation/Failure.h"

// Maps the offsets of a method's code to what they have become after an insertion.
class Relocation {
 public:
  // `delta` bytes were inserted at `fromPc`.
  Relocation(int delta, int fromPc) : myDelta(delta), myFromPc(fromPc) { R_ASSERT(delta >= 0); }

  // The table has an entry for each old offset and one for the old end of the code. It is not copied.
  explicit Relocation(std::span<const int> newOffsets) : myNewOffsets(newOffsets) { R_ASSERT(!newOffsets.empty()); }

  int operator()(int pc) const {
    if (myNewOffsets.empty()) return pc >= myFromPc ? pc + myDelta : pc;
    R_ASSERT(pc >= 0 && pc < static_cast<int>(myNewOffsets.size()));
    return myNewOffsets[pc];
  }

 private:
  std::span<const int> myNewOffsets;
  int myDelta = 0;
  int myFromPc = 0;
};
