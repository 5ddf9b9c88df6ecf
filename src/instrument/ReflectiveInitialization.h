#pragma once

#include <jni.h>

#include "classfile/ClassFile.h"

// The JDK's native reflection takes the version of a method or constructor before it initializes the method's class,
// and calls that version even when the class's initializer has redefined the class meanwhile, as the guard of a
// provisional class does (see LoaderReach). Its accessors are given a first step that initializes the class, which
// the JVM would have done next in any case, so that the call takes the version that the initializer leaves.

// Whether the class (internal name) is one of those accessors.
bool isNativeReflectiveAccessor(const RString& className);

// Whether the class was changed. Needs ourLock.
bool initializeBeforeReflectiveCalls(ClassFile& classFile);

// The accessors that were loaded before the class-file-load hook saw them, as the JDK's own start loads some, get the
// step once a class needs it: after the first guard (see InitializationGuard), at the next preparation of a class,
// which comes before reflection can reach the class's methods. A class that another thread prepares meanwhile does not
// wait for it, since the retransformation may have to link a class that such a thread is linking.

// Needs ourLock.
void requireReflectiveInitialization();

// The ClassPrepare event, without ourLock.
void onClassPrepareForReflectiveInitialization(JNIEnv* jni);
