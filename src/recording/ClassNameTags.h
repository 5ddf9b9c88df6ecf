#pragma once

#include <jvmti.h>

// The pinned string id of the name of the object's class, which is kept as the class's tag in `tags`; 0 if the JVM
// does not tell. Takes ourLock the first time it meets a class.
int getClassNameStrID(JNIEnv* env, jvmtiEnv* tags, jobject object);

// Takes every tag of the environment off its object. Walks the heap.
void clearAllTags(jvmtiEnv* tags);
