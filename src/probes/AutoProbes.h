#pragma once

#include <jni.h>

#include "foundation/RLock.h"

// Probes in the activity mode Auto record only while CPU profiling runs, so their data come and go with the CPU data.

// Deletes the rows of their event tables, and logs which those were.
void clearAutoProbeEvents(const LockHolder&);

// Gives their classes the callbacks, real or empty, that the CPU mode now calls for. A failure is only logged.
void retransformAutoProbes(const NoLock&, JNIEnv* env);
