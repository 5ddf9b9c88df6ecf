/*
 * Walks references depth-first with an explicit stack, marking objects in the caller's bits. The
 * plain and the strong walk share one loop and differ in the test that a reference must pass.
 * Retained sets come from the plain walk: with the objects' bits set as barriers it marks what the
 * starts still reach, then the bits are flipped and the objects put back.
 */
#include "analysis/Reachability.h"

namespace {

// Objects are marked as they are pushed, so none stands on the stack twice.
template <typename Follows>
void markFrom(const RefTable& references, int start, BitSpan bits, Follows follows) {
  R_ASSERT(start >= 1);
  RVector<int> stack{start};
  bits.add(start);
  while (!stack.isEmpty()) {
    const int object = stack.pop();
    references.forEachRef(object, [&](int target, int slot) {
      if (bits.contains(target) || !follows(object, slot)) return;
      stack.push(target);
      bits.add(target);
    });
  }
}

void markAsVisited(const ObjectStorage& storage, int start, BitSpan bits) {
  markFrom(storage.references(), start, bits, [](int, int) { return true; });
}

void markAsVisitedStrong(const ObjectStorage& storage, int start, BitSpan bits, const SkipRules& skip) {
  R_ASSERT(skip.pairs.size() % 2 == 0);
  const RefTable& references = storage.references();
  markFrom(references, start, bits, [&](int object, int slot) {
    // The default object 0 matches nothing, since neither the start nor a visited target is 0.
    if (object == skip.object && slot == skip.slot) return false;
    for (size_t i = 0; i < skip.pairs.size(); i += 2) {
      // With the pair (7, 2), slot 2 is passed over in an object whose slot 0 holds 7.
      if (skip.pairs[i + 1] == slot && skip.pairs[i] == references.getRef(object, 0)) return false;
    }
    return true;
  });
}

// addObjects() sets the bits of the objects in question: first as barriers, then as members of the result.
template <typename AddObjects>
void retain(const ObjectStorage& storage, std::span<const int> starts, BitSpan result, AddObjects addObjects) {
  R_ASSERT(result.holds(storage.count()));
  const auto invert = [&] {
    // Flipping clears the barriers too, so the objects must be added again. With references from 1
    // to 2 and from 2 to 3, the start 1 and the object 2, bits 1 and 2 are set before the flip;
    // after it 0, 3 and up are, and then 2 joins them. Any other bit set beforehand ends up clear.
    for (int& word : result.words()) word = ~word;
    addObjects();
  };

  addObjects();
  try {
    markReachable(storage, starts, result);
  } catch (...) {
    // Even a partial result must not come back with its meaning reversed.
    invert();
    throw;
  }
  invert();
}

}  // namespace

void markReachable(const ObjectStorage& storage, std::span<const int> starts, BitSpan visited) {
  R_ASSERT(visited.holds(storage.count()));
  for (const int start : starts) {
    if (!visited.contains(storage.checked(start))) markAsVisited(storage, start, visited);
  }
}

void markStronglyReachable(const ObjectStorage& storage, ConstBitSpan from, BitSpan visited, const SkipRules& skip) {
  R_ASSERT(from.holds(storage.count()) && visited.holds(storage.count()));
  for (int object = 1; object < storage.count(); object++) {
    if (from.contains(object) && !visited.contains(object)) markAsVisitedStrong(storage, object, visited, skip);
  }
}

void computeRetainedSet(const ObjectStorage& storage, ConstBitSpan objects, std::span<const int> starts,
                        BitSpan result) {
  R_ASSERT(objects.words().size() >= result.words().size());
  retain(storage, starts, result, [&] {
    // The result sets the length, so further words of the objects go unread.
    for (size_t i = 0; i < result.words().size(); i++) result.words()[i] |= objects.words()[i];
  });
}

void computeRetainedSet(const ObjectStorage& storage, std::span<const int> objects, std::span<const int> starts,
                        BitSpan result) {
  retain(storage, starts, result, [&] {
    for (const int object : objects) result.add(storage.checked(object));
  });
}
