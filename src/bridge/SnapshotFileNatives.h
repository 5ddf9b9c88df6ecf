#pragma once

#include <jni.h>

// Binds the natives of com.quorvex.runtime.SnapshotFiles.
void registerSnapshotFileNatives(JNIEnv* env);
