#pragma once

#include <jni.h>

#include "foundation/RLock.h"

// Has the classes that were loaded before a late attach instrumented, in batches. Only the first call after an attach
// does anything, and a class that the JVM refuses is logged and left as it is.
void retransformClassesLoadedBeforeAgentAttached(const NoLock&, JNIEnv* env);
