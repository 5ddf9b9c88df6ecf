#pragma once

#include <jni.h>

#include <atomic>

#include "foundation/RLock.h"
#include "foundation/RString.h"

// Groups heap objects by when they were first seen. An object's generation is the high half of its ourJVMTI tag, and
// never changes once it is not 0; the low half belongs to allocation recording.
class Generations {
 public:
  // 0 before the first advance. Needs no lock.
  static int getCurrentGenerationID() { return ourCurrentGenerationID.load(std::memory_order_relaxed); }

  // Adds a "generation" row, and walks the heap to give its id to every object that has no generation yet.
  static void advanceGeneration(const LockHolder&, JNIEnv* env, const RString& description);

  // The same for a caller whose own walk of the whole heap comes next and gives every object that has no generation
  // the current one, as a heap dump's numbering does. Every walk costs a look-up of each object's tag, which on JDK 21
  // and later is a random access.
  static void advanceGenerationForWalk(const LockHolder&, JNIEnv* env, const RString& description);

  // Takes the tag off every object that has no record, and so no longer knows its generation: for a JVM that will
  // write no heap dump again, since each such tag would leave an event for the JVM to post when its object is freed.
  // Walks the heap, past the exit gate.
  static void untagUnrecordedObjects();

 private:
  friend class DB;
  static inline std::atomic<int> ourCurrentGenerationID = 0;
};
