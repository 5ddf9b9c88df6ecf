#pragma once

#include <jni.h>

// The natives of com/quorvex/runtime/Callback for RegisterNatives, sorted by name in byte order.
extern const JNINativeMethod ourAgentNativeMethods[];
extern const jint ourAgentNativeMethodCount;
