// The natives of the maps from objects to event rows.

#include "bridge/CallbackNatives.h"
#include "bridge/RequireAgent.h"
#include "platform/Guards.h"
#include "probes/JavaObjectMap.h"

CALLBACK_NATIVE(jlong, createObjectMap)(JNIEnv*, jclass) {
  return guardedOrAbort(JavaObjectMap::createMap);
}

CALLBACK_NATIVE(void, deleteObjectMap)(JNIEnv*, jclass, jlong map) {
  guardedOrAbort([&] { JavaObjectMap::deleteMap(map); });
}

CALLBACK_NATIVE(jint, objectMapGet)(JNIEnv* env, jclass, jlong map, jobject object) {
  return guardedOrAbort([&] { return requireAgent(env) ? JavaObjectMap::get(map, object) : 0; });
}

CALLBACK_NATIVE(jint, objectMapPut)
(JNIEnv* env, jclass, jlong map, jobject object, jint row, jboolean conditional, jint expectedRow) {
  return guardedOrAbort(
      [&] { return requireAgent(env) ? JavaObjectMap::put(map, object, row, conditional, expectedRow) : 0; });
}

CALLBACK_NATIVE(jlong, objectGetID)(JNIEnv* env, jclass, jobject object) {
  return guardedOrAbort([&] { return requireAgent(env) ? JavaObjectMap::getOrCreateObjectID(object) : 0; });
}

CALLBACK_NATIVE(jboolean, isLiveObjectID)(JNIEnv*, jclass, jlong id) {
  return guardedOrAbort([&] { return JavaObjectMap::isLiveObjectID(id); });
}
