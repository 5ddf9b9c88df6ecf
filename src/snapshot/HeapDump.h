#pragma once

#include <jni.h>

#include <cstdint>

#include "foundation/RLock.h"
#include "foundation/RString.h"
#include "snapshot/HeapDumpState.h"

class SnapshotWriter;

// The heap dump of one memory snapshot; its three steps are called in order, all under the same hold of ourLock.
//
// JVMTI reports an object and its values in different walks, and references in the order of the object graph. So the
// records are first written with zeros for the values, which are then filled in through a mapping of the file. That
// way the dump needs no copy of the heap.
class HeapDump {
 public:
  HeapDump(const LockHolder&, JNIEnv* env, Progress& progress);

  // Numbers the objects, and writes everything from the class names to the end of the heap dump.
  void writeRecords(SnapshotWriter& writer);

  // These two work on the file through its descriptor, once the records are flushed; the name is for messages. They
  // answer an error text, or an empty one.
  RString fillPlaceholders(int fd, const RString& fileName);
  // Interfaces and constant-pool references, of which the latter are known only now.
  RString appendClassLinks(int fd);

 private:
  void surveyHeap(SnapshotWriter& writer);
  void captureThreadStacks();
  void writeSegments(SnapshotWriter& writer);

  JNIEnv* const myEnv;
  Progress& myProgress;
  HeapDumpState myState;
  // The part of the file that holds placeholders.
  int64_t myPlaceholdersStart = 0;
  int64_t myPlaceholdersEnd = 0;
};
