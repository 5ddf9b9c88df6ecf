#include "bridge/MarkerNatives.h"

#include <new>

#include "bridge/CallbackNatives.h"
#include "bridge/MarkersOnSharedMemory.h"
#include "bridge/RequireAgent.h"
#include "platform/Guards.h"
#include "platform/Sockets.h"

// Both ends of process discovery: an agent takes a port and leaves a marker, and the analysis side reads the markers.

namespace {

constexpr jint NO_FREE_PORT = -1;

// The socket stays open until the process ends.
jboolean JNICALL holdPort(JNIEnv*, jclass, jint port) noexcept {
  return listenOnLoopback(static_cast<uint16_t>(port)).release() >= 0;
}

// Written straight into the Java heap, whose limit refuses a huge range. Native memory would be granted, and the
// process killed while filling it.
jintArray toJavaArray(JNIEnv* env, const FreePorts& ports) {
  if (ports.count() > INT32_MAX) throw std::bad_alloc();
  const auto length = static_cast<jsize>(ports.count());
  jintArray array = env->NewIntArray(length);
  if (array == nullptr) throw std::bad_alloc();
  const CriticalArray<jint> elements(env, array);
  if (elements.data() == nullptr) throw std::bad_alloc();
  ports.fillFreePorts({elements.data(), static_cast<size_t>(length)});
  return array;
}

}  // namespace

void registerMarkerNative(JNIEnv* env) {
  registerNatives(env, "com/quorvex/runtime/Marker", {{"holdPort", "(I)Z", reinterpret_cast<void*>(holdPort)}});
}

CALLBACK_NATIVE(jintArray, getFreePorts)(JNIEnv* env, jclass, jint firstPort, jint lastPort) {
  return guarded(env, [&] { return toJavaArray(env, FreePorts(firstPort, lastPort)); });
}

CALLBACK_NATIVE(void, createMarker)(JNIEnv* env, jclass, jint port, jint flags) {
  guardedOrAbort([&] {
    if (requireAgent(env)) createMarker(port, flags, requireDB().mySessionName);
  });
}

extern "C" {

JNIEXPORT jintArray JNICALL Java_com_quorvex_Natives_fillMarked(JNIEnv* env, jclass, jint mask) {
  return guarded(env, [&] {
    RVector<int> triples;
    return fillMarked(mask, triples) ? newJIntArray(env, &triples) : nullptr;
  });
}

JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getSessionNameFromMarker(JNIEnv* env, jclass, jint pid) {
  return guarded(env, [&] { return newStringUTF(env, getSessionNameFromMarker(pid)); });
}

JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getFreePort(JNIEnv* env, jclass, jint from, jint to) {
  return guarded(env, [&] {
    const FreePorts ports(from, to);
    jint first = NO_FREE_PORT;
    if (ports.count() > 0) ports.fillFreePorts({&first, 1});
    return first;
  });
}

}  // extern "C"
