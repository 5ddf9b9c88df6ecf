#pragma once

#include <jni.h>

#include "foundation/RString.h"
#include "foundation/RVector.h"
#include "probes/ProbeCreationResult.h"

// Whole registrations: validate, enter into the registry, report in the log, retransform. Each is all or nothing.
// They run without ourLock. A text in answer is empty, or else the errors or the JVM's refusal to retransform.

// The probes that the options name. It replaces those of an attach that failed, and retransforms nothing. Errors
// also reach standard error.
void registerStartupProbes();

RString registerProbesByName(JNIEnv* env, const RVectorSafe<RString>& names);
void unregisterProbes(JNIEnv* env, const RVectorSafe<RString>& names);

// Takes class files in groups, each a probe class with its inner classes.
class BytecodeRegistration {
 public:
  // With `define`, the classes are also defined in the boot loader. If that fails, the probes stay registered.
  explicit BytecodeRegistration(bool define) : myDefines(define) {}

  void addClass(RVector<unsigned char> bytes);
  // A group without a probe is an error.
  void endGroup();
  RString finish(JNIEnv* env, bool skipRetransform);

 private:
  struct Definition {
    RString className;
    RVector<unsigned char> bytes;
  };

  void defineClasses(JNIEnv* env);

  const bool myDefines;
  ProbeCreationResult myResult;
  int myDescriptorsBeforeGroup = 0;
  RVector<Definition> myDefinitions;
};
