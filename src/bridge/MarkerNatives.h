#pragma once

#include <jni.h>

// Binds the one native of com.quorvex.runtime.Marker.
void registerMarkerNative(JNIEnv* env);
