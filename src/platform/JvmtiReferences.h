#pragma once

#include <jvmti.h>

#include "platform/JniResources.h"
#include "platform/JvmtiUtils.h"

// An array of local references from a JVMTI call, with a local frame of its own. The references go at the end of the
// scope, and so does every other local reference that was made meanwhile.
//
//   JvmtiReferences<jthread> threads(env);
//   CHECK_JVMTI(threads.fill([](jint* count, jthread** out) { return ourJVMTI->GetAllThreads(count, out); }));
template <typename T>
class JvmtiReferences {
 public:
  explicit JvmtiReferences(JNIEnv* env) : myFrame(env) {}

  // Answers what the call answers. After a failure the array is empty.
  template <typename Call>
  jvmtiError fill(Call&& call) {
    jint count = 0;
    const jvmtiError result = call(&count, myReferences.out());
    myCount = result == JVMTI_ERROR_NONE ? count : 0;
    myFrame.reserve(myCount);
    return result;
  }

  int size() const { return myCount; }
  const T* begin() const { return myReferences.get(); }
  const T* end() const { return begin() + myCount; }

 private:
  LocalFrame myFrame;
  JvmtiMemory<T> myReferences;
  jint myCount = 0;
};

// The classes that the JVM has loaded, array classes included. A failure is fatal.
class LoadedClasses : public JvmtiReferences<jclass> {
 public:
  explicit LoadedClasses(JNIEnv* env) : JvmtiReferences(env) {
    CHECK_JVMTI(fill([](jint* count, jclass** out) { return notNull(ourJVMTI)->GetLoadedClasses(count, out); }));
  }
};

// The live platform threads; none if the JVM refuses.
class LiveThreads : public JvmtiReferences<jthread> {
 public:
  explicit LiveThreads(JNIEnv* env)
      : JvmtiReferences(env),
        myResult(fill([](jint* count, jthread** out) { return ourJVMTI->GetAllThreads(count, out); })) {}

  jvmtiError result() const { return myResult; }

 private:
  const jvmtiError myResult;
};
