#pragma once

#include <jni.h>

#include <cstdint>
#include <span>

#include "analysis/ObjectStorage.h"
#include "platform/JniResources.h"

// How the heap-analysis natives take their arguments. Use these inside a guard: what they refuse is fatal.

// A handle is the address of its storage.
inline jlong handleOf(const ObjectStorage* storage) {
  return static_cast<jlong>(reinterpret_cast<intptr_t>(storage));
}

inline ObjectStorage& storageOf(jlong handle) {
  return *notNull(reinterpret_cast<ObjectStorage*>(static_cast<intptr_t>(handle)));
}

// A Java array that is about to be pinned, with its length, which cannot be asked for while anything is pinned.
// T is const if the array is only read.
template <typename T>
struct ArrayArgument {
  ArrayArgument(JNIEnv* env, jarray javaArray) : array(notNull(javaArray)), length(env->GetArrayLength(array)) {}

  // Only the first `count` elements.
  ArrayArgument(JNIEnv* env, jarray javaArray, jint count) : ArrayArgument(env, javaArray) {
    R_ASSERT(count >= 0 && count <= length);
    length = count;
  }

  jarray array;
  jint length;
};

using IntsIn = ArrayArgument<const jint>;
using IntsInOut = ArrayArgument<jint>;

// Pins the arrays in order and calls body with a span of each; the body must make no JNI call. If the JVM refuses an
// array, the body is not called.
template <typename Body, typename T, typename... Rest>
void withPinned(JNIEnv* env, Body body, ArrayArgument<T> first, ArrayArgument<Rest>... rest) {
  const CriticalArray<T> pinned(env, first.array);
  if (pinned.data() == nullptr) return;
  const std::span<T> elements(pinned.data(), first.length);
  if constexpr (sizeof...(Rest) == 0) {
    body(elements);
  } else {
    const auto bodyForRest = [&](std::span<Rest>... others) { body(elements, others...); };
    withPinned(env, bodyForRest, rest...);
  }
}
