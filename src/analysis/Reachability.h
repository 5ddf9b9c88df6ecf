#pragma once

#include <span>

#include "analysis/ObjectStorage.h"
#include "foundation/BitSpan.h"

// Marking over the references of a storage, in the caller's bit sets. A bit that is set beforehand is a barrier: that
// object is not entered. Nothing recurses.
//
// Every argument is checked: a bit set that is too short or an object that is not in the storage is fatal, and so is
// the start 0 unless its bit is set. The marks made before a failure stay.

// The references that a strong walk does not follow.
struct SkipRules {
  // Pairs (value, slot): that slot of every object whose slot 0 holds the value, such as the referent of every
  // instance of a weak reference class. An odd length is fatal.
  std::span<const int> pairs;

  // One single reference.
  int object = 0;
  int slot = 0;
};

// Marks what the starts reach, themselves included.
void markReachable(const ObjectStorage& storage, std::span<const int> starts, BitSpan visited);

// Marks what the members of `from` reach by the references that the rules allow.
void markStronglyReachable(const ObjectStorage& storage, ConstBitSpan from, BitSpan visited, const SkipRules& skip);

// Make `result` the retained set of the objects: they themselves, and all that the starts do not reach without passing
// through them. That includes garbage, bit 0 and the bits past the last object. A bit set of objects must be as long
// as the result.
void computeRetainedSet(const ObjectStorage& storage, ConstBitSpan objects, std::span<const int> starts,
                        BitSpan result);
void computeRetainedSet(const ObjectStorage& storage, std::span<const int> objects, std::span<const int> starts,
                        BitSpan result);
