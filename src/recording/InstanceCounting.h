#pragma once

#include <jvmti.h>

#include <cstdint>

#include "db/TableSet.h"
#include "foundation/RLock.h"
#include "foundation/RVector.h"
#include "platform/Guards.h"

// How many objects of each class the heap holds, garbage included, for one pass that writes tables.
//
// A class's tag in ourJVMTI4 is its row in "instance_count", marked Unwatched (platform/MarkedTags.h), for the life of
// the JVM. The row gets its name together with the tag, so a pass that fails later leaves no class nameless.
class InstanceCounting {
 public:
  // Walks the heap, if the tables about to be written include the counts. Call it before taking ourLock.
  InstanceCounting(JNIEnv* env, TableSet tables);

  // Stamps only the rows whose figures have changed. Does nothing if nothing was counted.
  void updateDatabase(const LockHolder&) const;

 private:
  struct SizeAndCount {
    int64_t size = 0;
    int count = 0;
  };

  void gatherClassInstanceStatistics(JNIEnv* env);
  static jvmtiIterationControl JNICALL countInstanceCallback(jlong classTag, jlong size, jlong* tag, void* self);

  RVector<SizeAndCount> myCounts;  // by class tag
  bool myHasCounted = false;
  HeapWalkGuard myGuard;
};
