#pragma once

#include "instrument/ClassInstrumentation.h"
#include "instrument/NativeWrapping.h"
#include "probes/Probes.h"
#include "support/ClassBytes.h"
#include "support/ThreadFixture.h"

// For unit tests that instrument classes. Methods named "filtered" are kept out, as by bci_filter.txt.
class InstrumentationFixture : public ThreadFixture {
 protected:
  InstrumentationFixture() : myOldFilter(std::exchange(Probes::ourBCIFilter, &myFilter)) {}
  ~InstrumentationFixture() override { Probes::ourBCIFilter = myOldFilter; }

  // False if nothing was changed, or if the class has become too large.
  static bool instrument(ClassFile& classFile, bool alloc = true, bool tracing = true) {
    const LockHolder lock(&ourLock);
    bool tooLong = false;
    return instrumentForTracingAndAllocation(classFile, "com/quorvex/runtime/Callback", &tooLong, alloc, tracing);
  }

  static bool wrap(ClassFile& classFile) {
    const LockHolder lock(&ourLock);
    return wrapNativeMethods(classFile);
  }

 private:
  const ClassNameFilter myFilter{"*:filtered(*)"};
  const ClassNameFilter* const myOldFilter;
};
