#pragma once

#include <jni.h>

#include "foundation/RLock.h"
#include "foundation/RString.h"

// The one probe without a Java class: a row of the table "Class Loading" for each class that is prepared or unloaded.
//
// A class that got a row is tagged in ourJVMTI8 with the address of a copy of its name, since nothing else can be
// learned about it once it is gone. The tag owns that copy.
class ClassLoadingProbe {
 public:
  static constexpr const char* NAME = "com.quorvex.probes.builtin.ClassLoading";

  // Creates the table and the top probe, unless they exist. A failure is logged. Takes ourLock.
  static void createTopProbeByName(const RString& name);

  // On the thread that loads the class.
  static void onClassPrepare(const NoLock&, JNIEnv* env, jclass type);

  // From ObjectFree, which may run at a safepoint: taking ourLock would deadlock, so the name waits in a queue.
  static void onClassUnload(jlong tag);

  // Gives the queued names their rows.
  static void flushUnloadedClassesToDB(const LockHolder& lock);
};
