#pragma once

#include <jni.h>

#include "foundation/RString.h"
#include "foundation/RVector.h"

// The names of probe classes that a registration found in no loader that the agent may ask, and the classes of those
// names that loaders have defined, noted for probes/WovenCalls.h to link.
//
// A class is noted from the JVM's own lists and its ClassPrepare event, which name it without running any code of its
// loader's. Nothing else is done there: the event comes deep in the defining thread's stack, under its loader's lock.
namespace AwaitedClasses {

// Replaces the awaited names (internal); none with an empty list. Without ourLock.
void await(RVector<RString> names);

// The ClassPrepare event, without ourLock. While no name is awaited it costs one relaxed load; else a look at the
// class's name.
void onClassPrepare(JNIEnv* env, jclass type);

// Notes the loaded classes of those awaited names, which loaders defined before they were awaited, those of the loader
// made last last. Without ourLock, which the JVM's list of classes must not be asked for under.
void noteLoaded(JNIEnv* env, const RVector<RString>& names);

// The classes noted since the last call, oldest first, as local references. A noted class whose loader was collected
// meanwhile is dropped.
RVector<jclass> takeNoted(JNIEnv* env);

// Notes a class that takeNoted answered once more, to be taken at a later call.
void noteAgain(JNIEnv* env, jclass type);

// Whether any class is noted. Relaxed: a caller that misses one sees it at its next call.
bool hasNoted();

}  // namespace AwaitedClasses
