#pragma once

#include <jni.h>

#include <span>

#include "foundation/RLock.h"
#include "foundation/RString.h"

// Having the JVM pass loaded classes through the class-load hook again.

// The tag in ourJVMTI2 of a class that was loaded before the agent attached, and has not been retransformed since.
constexpr jlong TAG_LOADED_BEFORE_ATTACH = 1;

// True, with a warning, for the classes that the JVM spins for lambdas and method handles. The name is dotted.
bool shouldNeverRetransform(const RString& className);

// One class that is not modifiable makes the JVM refuse a whole batch.
bool isModifiableClass(jclass type);

// Answers an empty text, or `failurePrefix` followed by the label and "<number>:<name>". That text has then been
// logged, and no Java exception is pending. Where single classes are to blame, the log names them and the others are
// retransformed even so.
// The JVM waits for threads that are loading classes, and those for ourLock.
RString retransformClasses(const NoLock&, JNIEnv* env, std::span<const jclass> classes, const RString& failurePrefix,
                           const char* errorLabel = "error=");
