#pragma once

#include <jni.h>

#include <cstdint>

#include "foundation/RLock.h"
#include "foundation/RString.h"

class InstanceCounting;

// Writes a whole snapshot into an empty file that is open for reading and writing, through that descriptor alone; the
// descriptor stays the caller's, who closes it. The name is the one that the snapshot will have, for messages and the
// generation's description. The caller has replayed the event buffers. Answers the error text, after which the file
// is broken, or an empty one.
RString writeSnapshotNew(const LockHolder& lock, JNIEnv* env, int fd, int progressSocket, const RString& fileName,
                         int64_t flags, const InstanceCounting* instanceCounting);
