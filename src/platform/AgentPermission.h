#pragma once

#include <jni.h>

// Under a security manager, the natives that control the agent serve only code that holds its permission,
// com.quorvex.runtime.AgentPermission "control": they weave, define classes in the boot loader, reach members past
// Java's access checks and write files, none of which the policy lets such code do itself. The check is the JDK's
// own, over every frame of the thread's stack down to the nearest privileged one, as for the JDK's permissions.
// Without a security manager it costs one call into Java, so the natives that woven code calls take none.

inline constexpr const char* AGENT_PERMISSION_CLASS = "com/quorvex/runtime/AgentPermission";

// On a Java thread, in a native: true where no security manager is installed, or where the code on the stack holds
// the permission; otherwise false, with the SecurityException pending, which the native must leave to its caller.
[[nodiscard]] bool permitsControl(JNIEnv* env);

// On a Java thread: true where no security manager is installed, or where the code of the class holds the permission
// itself, as its protection domain tells; false also where that cannot be told, with no exception left.
[[nodiscard]] bool isControlHeldBy(JNIEnv* env, jclass type);

// Has the signature of a native, and calls it only where permitsControl allows.
template <auto NATIVE>
struct Permitted;

template <typename Result, typename... Parameters, Result (*NATIVE)(JNIEnv*, jclass, Parameters...)>
struct Permitted<NATIVE> {
  static Result JNICALL call(JNIEnv* env, jclass type, Parameters... arguments) {
    if (!permitsControl(env)) return Result();
    return NATIVE(env, type, arguments...);
  }
};
