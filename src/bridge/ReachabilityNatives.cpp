// The natives of com.quorvex.Natives for reachable sets, retained sets and depths.

#include "analysis/DepthToGcRoot.h"
#include "analysis/Reachability.h"
#include "bridge/StorageArguments.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"

namespace {

// Empty if the range runs backwards.
std::span<const jint> slice(std::span<const jint> elements, jint fromIndex, jint toIndex) {
  const auto size = static_cast<jint>(elements.size());
  R_ASSERT(fromIndex >= 0 && fromIndex <= size && toIndex >= 0 && toIndex <= size);
  return elements.subspan(fromIndex, std::max(toIndex - fromIndex, 0));
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_quorvex_Natives_f(JNIEnv* env, jclass, jlong storage, jintArray startArray,
                                                  jintArray visitedArray) {
  const auto mark = [&](auto starts, auto visited) { markReachable(storageOf(storage), starts, BitSpan(visited)); };
  guarded(env, [&] { withPinned(env, mark, IntsIn(env, startArray), IntsInOut(env, visitedArray)); });
}

JNIEXPORT void JNICALL Java_com_quorvex_Natives_fStrong(JNIEnv* env, jclass, jlong storage, jintArray fromArray,
                                                        jintArray visitedArray, jintArray pairArray, jint skipObject,
                                                        jint skipSlot) {
  const auto mark = [&](auto from, auto visited, auto pairs) {
    markStronglyReachable(storageOf(storage), ConstBitSpan(from), BitSpan(visited), {pairs, skipObject, skipSlot});
  };
  guarded(env,
          [&] { withPinned(env, mark, IntsIn(env, fromArray), IntsInOut(env, visitedArray), IntsIn(env, pairArray)); });
}

JNIEXPORT void JNICALL Java_com_quorvex_Natives_f0m(JNIEnv* env, jclass, jlong storage, jintArray objectBitArray,
                                                    jintArray startArray, jintArray resultArray) {
  const auto retain = [&](auto objectBits, auto result, auto starts) {
    computeRetainedSet(storageOf(storage), ConstBitSpan(objectBits), starts, BitSpan(result));
  };
  guarded(env, [&] {
    withPinned(env, retain, IntsIn(env, objectBitArray), IntsInOut(env, resultArray), IntsIn(env, startArray));
  });
}

JNIEXPORT void JNICALL Java_com_quorvex_Natives_f0o(JNIEnv* env, jclass, jlong storage, jintArray objectArray,
                                                    jint fromIndex, jint toIndex, jintArray startArray,
                                                    jintArray resultArray) {
  const auto retain = [&](auto objects, auto result, auto starts) {
    computeRetainedSet(storageOf(storage), slice(objects, fromIndex, toIndex), starts, BitSpan(result));
  };
  guarded(env, [&] {
    withPinned(env, retain, IntsIn(env, objectArray), IntsInOut(env, resultArray), IntsIn(env, startArray));
  });
}

JNIEXPORT void JNICALL Java_com_quorvex_Natives_calculateDepthToGcRoot(JNIEnv* env, jclass, jlong storage,
                                                                       jintArray rootArray) {
  guarded(env, [&] {
    RVector<int> roots;
    fillVectorFromJArray(env, &roots, rootArray);
    if (!env->ExceptionCheck()) calculateDepthToGcRoot(storageOf(storage), roots);
  });
}

}  // extern "C"
