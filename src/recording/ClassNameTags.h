#pragma once

#include <jni.h>
#include <jvmti.h>

// Tags of ourJVMTI5 and ourJVMTI7, which can all be taken off at once without a walk of the heap: a walk in an
// environment that does not report freed objects would lose those of the others (platform/MarkedTags.h). A tag holds
// in its high half how often its environment had been cleared when it was set, and one set before the last clearing
// reads as none.

// The value that the object's tag holds, or 0 if it has none since the last clearing.
int getClearableTag(jvmtiEnv* tags, jobject object);
// Takes effect unless the environment is cleared meanwhile. The value must not be 0.
void setClearableTag(jvmtiEnv* tags, jobject object, int value);

// The pinned string id of the name of the object's class, which is kept as the class's tag in `tags`; 0 if the JVM
// does not tell. Takes ourLock the first time it meets a class.
int getClassNameStrID(JNIEnv* env, jvmtiEnv* tags, jobject object);

// Takes every tag of the environment off its object, as far as the functions above can tell.
void clearAllTags(jvmtiEnv* tags);
