#pragma once

#include <jni.h>

// Binds the one native of com.quorvex.runtime.Marker. The JVM would not find it by name while an attach is under way.
void registerMarkerNative(JNIEnv* env);
