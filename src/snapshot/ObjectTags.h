#pragma once

#include <jvmti.h>

#include <cstdint>

// An object's tag in ourJVMTI has its generation in the high half. The low half, the pure tag, is
//
//   > 0  its record in the object enumerator, which then holds its index
//   < 0  minus its index
//
// The index is the object's id in a heap dump, 1 to the number of objects; every dump gives them anew. 0 is null.

inline int getGeneration(jlong tag) {
  return static_cast<int>(tag >> 32);
}

inline int getPureTag(jlong tag) {
  return static_cast<int>(tag);
}

// A failure is fatal at the caller's position.
jlong get_tag_impl(jobject object, const char* file = __builtin_FILE(), int line = __builtin_LINE());

// The rest may be called from heap callbacks.

int getObjectIndex(jlong tag);

// Gives the object the index after *lastIndex, and the current generation if it has none. Answers its new tag. Running
// out of indexes is fatal.
jlong updateTag(jlong tag, int* lastIndex);

// What was recorded about an object; zeros for what was not.
struct RecordedObjectInfo {
  int objectId = 0;  // from the object maps of probes
  int trn = 0;
  int frame = 0;
  int64_t allocationTimeMs = 0;
};

// May add rows to the frame table, so the thread that started the walk must hold ourLock.
RecordedObjectInfo retrieveJavaObjectInfo(jlong tag);
