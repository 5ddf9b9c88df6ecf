#pragma once

#include <jvmti.h>

#include <cstdint>

#include "foundation/BitSpan.h"
#include "foundation/RMap.h"
#include "foundation/RSet.h"
#include "foundation/RVector.h"
#include "foundation/RawMemory.h"
#include "snapshot/ClassInfo.h"
#include "snapshot/ProgressHelper.h"
#include "threads/RFrameStorage.h"

// The string ids of the names of the root kinds.
struct RootKindNames {
  // Needs ourLock.
  RootKindNames();

  const int jniGlobal;
  const int systemClass;
  const int monitor;
  const int thread;
  const int other;
  const int jniLocal;
  const int stackLocal;
};

struct ThreadAndFrame {
  int trn = 0;
  int frame = 0;  // the top of its stack
};

// What the JVM has reported about one field.
struct FieldValue {
  int index;
  int64_t value;
  bool isPrimitive;
  bool isStatic;
};

// A primitive field that the walk of the records could not write at once: a static one, whose class dump is written
// before that walk, or one that the JVM reported apart from its object. The map phase writes these.
struct DeferredField {
  const _ClassInfo* info;  // of the object's class, or for a static field the class that holds it
  int object;              // the index of the object; 0 for a static field
  FieldValue report;
};

// What the walks of one heap dump share. It takes 12 bytes and a bit per object.
//
// Their callbacks run on the VM thread, at a safepoint, while the thread that dumps waits with ourLock held. So they
// may use this and the database, but taking ourLock would deadlock, and they may call neither JNI nor JVMTI.
class HeapDumpState {
 public:
  explicit HeapDumpState(Progress& snapshotProgress) : progress(snapshotProgress) {}

  int objectCount() const { return myObjectCount; }
  void setObjectCount(int count);

  // The object's index in this dump, or 0. Virtual threads run on during a capture, so a walk can meet objects that
  // the numbering did not.
  int indexOf(jlong tag) const;

  // The same for the target of a reference: 0 unless the file has a record of the object. An index is no proof of that.
  // JDK 17 shows the unused end of a thread's allocation buffer as an int[], whose tag passes to the thread's next
  // object. If that happens between the walk for instances and the one for arrays, neither writes it.
  int writtenIndexOf(jlong tag) const;

  // These take an index from indexOf().
  void markWritten(int index) { myWritten.add(index); }
  int& arrayLength(int index) { return myArrayLengths[index]; }
  // Where the object's fields or elements are in the file; 0 if it has no placeholder.
  int64_t& blockPosition(int index) { return myBlockPositions[index]; }

  // Null, after a warning that names the caller's line, for a class that the dump does not know.
  _ClassInfo* getClassInfoByTag(jlong classTag, int callSite = __builtin_LINE());

  // Not to be visited by a walk from the roots: see ObjectNumbering::findHalfBuiltVirtualThreads.
  bool isHalfBuiltVirtualThread(jlong tag) const {
    return halfBuiltVirtualThreads.size() != 0 && halfBuiltVirtualThreads.contains(indexOf(tag));
  }

  const RootKindNames rootKinds;
  RSet<int> halfBuiltVirtualThreads{16};
  ClassInfoMap classes{1024};
  RMap<jlong, ThreadAndFrame> threads{16};  // by the tag of the thread object
  StackLocalsByMethod methodLocals{512};
  int64_t referenceCountEstimation = 0;  // the values that the placeholders have room for
  RVector<DeferredField> deferredFields;
  ProgressHelper progress;

 private:
  int myObjectCount = 0;
  RawArray<int> myArrayLengths;
  RawArray<int64_t> myBlockPositions;
  RawArray<int> myWrittenWords;
  BitSpan myWritten{std::span<int>()};
};
