#pragma once

#include <jni.h>

#include "db/DB.h"
#include "platform/JNIUtils.h"

// For natives that need the database, which a process that loads the library without starting the agent lacks.
// When this answers false, a Java exception is pending and the native must return.
[[nodiscard]] inline bool requireAgent(JNIEnv* env) {
  if (ourDB == nullptr) throwException(env, "must run with the profiler agent");
  return ourDB != nullptr;
}
