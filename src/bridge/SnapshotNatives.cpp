/*
 * Lets the Java half capture a snapshot, add information to it, look one up, and stream tables to
 * a socket.
 */
#include "bridge/CallbackNatives.h"
#include "bridge/RequireAgent.h"
#include "db/TelemetryHelper.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "snapshot/SnapshotCapture.h"
#include "snapshot/TablePass.h"
#include "snapshot/TableStream.h"

CALLBACK_NATIVE(jstring, captureSnapshot)(JNIEnv* env, jclass, jstring path, jint progressSocket, jlong flags) {
  return guarded(env, [&] { return captureSnapshotJVMTI(env, path, progressSocket, flags); });
}

CALLBACK_NATIVE(void, addSnapshotInfo)(JNIEnv* env, jclass, jstring path, jlong flags) {
  guardedOrAbort([&] { addSnapshotInfo(createRS(env, path), flags); });
}

CALLBACK_NATIVE(jboolean, findSnapshot)(JNIEnv* env, jclass, jstring path) {
  return guardedOrAbort([&] {
    // The string is converted before the lock is taken, so no other thread waits for this JNI
    // work.
    const RString name = createRS(env, path);
    const LockHolder lock(&ourLock);
    return findSnapshot(lock, name);
  });
}

CALLBACK_NATIVE(void, writeTables)(JNIEnv* env, jclass, jint socket, jint tableSet, jintArray sinceStamps) {
  guarded(env, [&] {
    if (!requireAgent(env)) return;

    RVector<int> since;
    if (sinceStamps != nullptr) fillVectorFromJArray(env, &since, sinceStamps);
    // A failed copy leaves an exception pending, with which most JNI calls are forbidden, so
    // nothing is streamed. A null array is no failure: it leaves the list empty.
    if (env->ExceptionCheck()) return;

    const RString error = streamTables(env, socket, TableSet(tableSet), since);
    if (!error.isEmpty()) throwException(env, error);
  });
}
