#pragma once

#include <jni.h>

#include <cstdint>

// Writes a snapshot of a consistent state: the other threads are suspended and their events replayed. The flags are
// those of SnapshotFormat.h, and the socket is as for Progress. Answers null, or the error text.
//
// The file is written as a SnapshotClaim: the one that the Java half holds for the path, or else one that replaces
// whatever has the name, taking over a .part file that a capture left behind. Takes ourLock. However it ends, the
// threads run on, and a broken file is deleted unless "_keep_broken" is set, which gives it the name all the same. A
// whole snapshot that cannot take its name stays under the .part name, and the error text says so.
jstring captureSnapshotJVMTI(JNIEnv* env, jstring path, int progressSocket, int64_t flags);
