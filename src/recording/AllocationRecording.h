#pragma once

#include <jvmti.h>

// Records or counts a new object, as the allocation mode says. Every road on which the agent learns of an allocation
// ends here, on the allocating thread. May take ourLock, so no leaf lock may be held. It throws, so call it inside
// guardedOrAbort, which also makes a refusal by an exiting JVM record nothing.
//
// `objectClass` may be null, and `size`, `classId` (the method id of the class's "<<init>>") and `line` 0, if the
// caller does not know them. `allocLocal` saves an instrumented method all stack walks but the first of an invocation:
// it starts at -1, and is then what the previous call answered.
int zfxInitImpl(JNIEnv* env, jobject object, jclass objectClass, jlong size, int allocLocal, int classId, int line);

// The JVMTI callbacks, guarded.

void JNICALL vm_object_alloc_handler(jvmtiEnv* jvmti, JNIEnv* env, jthread thread, jobject object, jclass objectClass,
                                     jlong size);

struct HeapSampling {
  static void JNICALL sampledObjectAlloc(jvmtiEnv* jvmti, JNIEnv* env, jthread thread, jobject object,
                                         jclass objectClass, jlong size);
};
