#pragma once

#include <jni.h>

#include <cstdint>

#include "foundation/RLock.h"
#include "foundation/RString.h"
#include "platform/FileDescriptor.h"

class InstanceCounting;

// Writes a whole snapshot into an empty file, which a heap dump opens again by its name. The caller has replayed the
// event buffers. Answers the error text, after which the file is broken, or an empty one.
RString writeSnapshotNew(const LockHolder& lock, JNIEnv* env, FileDescriptor file, int progressSocket,
                         const RString& fileName, int64_t flags, const InstanceCounting* instanceCounting);
