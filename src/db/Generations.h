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
  // Walks the heap, past the exit gate, unless no walk has tagged the program's objects: answers whether it walked.
  static bool untagUnrecordedObjects();

 private:
  friend class DB;
  static inline std::atomic<int> ourCurrentGenerationID = 0;
  // Whether an advance has tagged objects that the program made: any but the first of an agent loaded at start, which
  // meets only those of the JVM's own start-up. A heap dump numbers objects only after an advance.
  static inline std::atomic<bool> ourHasTaggedProgramObjects = false;
};
