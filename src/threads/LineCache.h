#pragma once

#include <jvmti.h>

#include <cstdint>

#include "foundation/RMap.h"
#include "foundation/Relaxed.h"

// A bytecode position. It goes by the JVM's method id, not by ours: classes of one name in different loaders, and the
// versions of a redefined class, share rows of the method table but not their bytecode.
struct MethodAndLocation {
  jmethodID method;
  jlocation location;

  bool operator==(const MethodAndLocation&) const = default;
  friend int rmap_hashCode(const MethodAndLocation& key) {
    return mixedHash(reinterpret_cast<uintptr_t>(key.method), key.location);
  }
};

// The source lines of bytecode positions; 0 where the JVM knows none. Guarded by whatever guards its owner.
//
// A redefined method keeps its id and gets new lines. The JVM announces a redefinition but not its end, and until that
// end it still answers with the old lines. So after a redefinition the caches expire again and again, at doubling
// intervals: an old line outlives its method by about the time that the redefinition took.
class LineCache {
 public:
  explicit LineCache(int capacity) : lines(capacity) {}

  // A class is about to be redefined or retransformed, by whichever agent. Any thread.
  static void onRedefinition();

  // To be called before lines are looked up; once per stack is enough. True if the lines were dropped, and with them
  // should go whatever was derived from them.
  bool dropIfExpired() {
    bool isDropped = false;
    if (lines.size() > MOST_LINES) {
      lines.clearMap();
      isDropped = true;
    }
    if (const int64_t redefinitionNs = ourLastRedefinitionNs; redefinitionNs != NEVER) {
      isDropped |= dropIfExpired(redefinitionNs);
    }
    return isDropped;
  }

  RMap<MethodAndLocation, int> lines;

 private:
  static constexpr int64_t NEVER = INT64_MIN;
  // Nothing removes the positions of unloaded classes, and the JVM never reuses a method id.
  static constexpr int MOST_LINES = 200'000;

  bool dropIfExpired(int64_t redefinitionNs);

  static inline constinit Relaxed<int64_t> ourLastRedefinitionNs = NEVER;

  int64_t myDropTimeNs = NEVER;
};
