#pragma once

#include <jni.h>

#include "platform/Guards.h"

// For natives in which an internal error ends the process, so that a caller's mistake does not. If an assertion among
// the checks fails, this answers false with the assertion exception pending, and the native must return.
//
//   if (!checkArguments(env, [&] { notNull(name); })) return;
template <typename Checks>
[[nodiscard]] bool checkArguments(JNIEnv* env, Checks&& checks, const char* file = __builtin_FILE(),
                                  int line = __builtin_LINE()) noexcept {
  const auto passes = [&] {
    checks();
    return true;
  };
  return guarded(env, passes, file, line);
}
