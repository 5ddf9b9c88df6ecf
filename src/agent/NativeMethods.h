#pragma once

#include <jni.h>

// The natives of com/quorvex/runtime/Callback for RegisterNatives, sorted by name in byte order.
extern const JNINativeMethod ourAgentNativeMethods[];
// The same methods, each of which throws a RuntimeException: for an agent that failed to attach, whose natives stay
// bound because the class cannot be unloaded.
extern const JNINativeMethod ourRefusingNativeMethods[];
extern const jint ourAgentNativeMethodCount;
// The natives of com/quorvex/Natives, each of which serves, under a security manager, only code that holds the agent's
// permission. The analysis side, a process without the agent, binds them by their names instead.
extern const JNINativeMethod ourAnalysisNativeMethods[];
extern const jint ourAnalysisNativeMethodCount;
