#pragma once

#include <jni.h>

#include "foundation/RString.h"
#include "foundation/RStringSet.h"

// Which classes get their native methods wrapped. Wrapping adds methods, and a redefinition must neither add nor remove
// any, so a class that comes again has to be treated as it was the first time. Names are internal. Needs ourLock.

// Filled only where some loaded classes have escaped the hook: after an attach, and since Java 9. Never cleared.
extern RStringSet& ourNamesOfClassesWithWrappedNatives;

// `classBeingRedefined` is null when the class is loaded for the first time.
bool shouldWrapNatives(JNIEnv* env, jclass classBeingRedefined, const RString& className);

// To be called for each class that wrapping has changed.
void rememberWrappedClass(const RString& className);
