#pragma once

#include <jni.h>

#include "foundation/RLock.h"

// Gives the four methods of com/quorvex/runtime/Callback that instrumented code calls the bodies that fit the modes
// now active, so that no call has to ask for the mode. They are in force on return. Failures are fatal.
//
// The caller must not hold ourLock: the JVM runs other agents' transformers meanwhile, and waits for any thread that is
// retransforming the class. Either may depend on a thread that is waiting for ourLock.
void redefineCallback(const NoLock&, JNIEnv* env);
