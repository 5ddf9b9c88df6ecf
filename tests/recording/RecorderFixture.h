#pragma once

#include "recording/Recorders.h"
#include "recording/RecordingClearing.h"
#include "support/ThreadFixture.h"

// The recorders without a JVM. A Java object is just its tag.
class RecorderFixture : public ThreadFixture {
 protected:
  RecorderFixture() {
    myFunctions.GetTag = [](jvmtiEnv*, jobject object, jlong* tag) {
      *tag = *reinterpret_cast<jlong*>(object);
      return JVMTI_ERROR_NONE;
    };
    myFunctions.SetTag = [](jvmtiEnv*, jobject object, jlong tag) {
      *reinterpret_cast<jlong*>(object) = tag;
      return JVMTI_ERROR_NONE;
    };
    myFunctions.IterateOverHeap = [](jvmtiEnv*, jvmtiHeapObjectFilter, jvmtiHeapObjectCallback, const void*) {
      return JVMTI_ERROR_NONE;
    };
    ourJVMTI = ourJVMTI5 = ourJVMTI7 = &myJvmti;
    installRecorders();
  }

  ~RecorderFixture() override { ourJVMTI = ourJVMTI5 = ourJVMTI7 = nullptr; }

  static jobject asObject(jlong& tag) { return reinterpret_cast<jobject>(&tag); }

 private:
  jvmtiInterface_1_ myFunctions{};
  jvmtiEnv myJvmti{&myFunctions};
};
