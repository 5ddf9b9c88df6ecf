// The natives of com.quorvex.Natives that create and delete a storage, and read or write single values.

#include <functional>
#include <memory>

#include "bridge/StorageArguments.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"

namespace {

// Answers getter(storage, object), once both are checked.
template <typename Getter>
auto valueOf(JNIEnv* env, jlong handle, jint object, Getter getter, int line = __builtin_LINE()) {
  const auto body = [&] {
    const ObjectStorage& storage = storageOf(handle);
    return std::invoke(getter, storage, storage.checked(object));
  };
  return guarded(env, body, __FILE__, line);
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_quorvex_Natives_createStorage(JNIEnv* env, jclass, jint objectCount) {
  return guarded(env, [&]() -> jlong {
    Logger::messageWithStats(concat("createStorage: objectCount=", objectCount));
    if (objectCount > ObjectStorage::MAX_OBJECTS) {
      const RString tooManyObjects = concat("tmo::", objectCount);
      Logger::message(tooManyObjects);
      throwException(env, tooManyObjects);
      return 0;
    }
    auto storage = std::make_unique<ObjectStorage>(objectCount);
    Logger::messageWithStats(concat("createStorage: result=", handleOf(storage.get())));
    return handleOf(storage.release());
  });
}

JNIEXPORT void JNICALL Java_com_quorvex_Natives_deleteStorage(JNIEnv* env, jclass, jlong storage) {
  guarded(env, [&] {
    Logger::messageWithStats(concat("deleteStorage: ", storage));
    if (storage != 0) delete &storageOf(storage);
    Logger::messageWithStats("deleteStorage: exit");
  });
}

JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getStorageStatisticsImpl(JNIEnv* env, jclass, jlong storage) {
  return guarded(env, [&] { return newStringUTF(env, storageOf(storage).getStatistics()); });
}

JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getRefCountImpl(JNIEnv* env, jclass, jlong handle, jint object) {
  return valueOf(env, handle, object,
                 [](const ObjectStorage& storage, int source) { return storage.references().getRefCount(source); });
}

JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getRefImpl(JNIEnv* env, jclass, jlong handle, jint object, jint index) {
  return valueOf(env, handle, object,
                 [&](const ObjectStorage& storage, int source) { return storage.references().getRef(source, index); });
}

JNIEXPORT void JNICALL Java_com_quorvex_Natives_setRefImpl(JNIEnv* env, jclass, jlong storage, jint object, jint target,
                                                           jint index) {
  guarded(env, [&] {
    const bool hasSlot = storageOf(storage).setRef(object, target, index);
    R_ASSERT(hasSlot);
  });
}

JNIEXPORT void JNICALL Java_com_quorvex_Natives_setNewRefCount(JNIEnv* env, jclass, jlong storage, jint object,
                                                               jint count) {
  guarded(env, [&] { storageOf(storage).setNewRefCount(object, count); });
}

JNIEXPORT void JNICALL Java_com_quorvex_Natives_setAllocatorImpl(JNIEnv* env, jclass, jlong handle, jint object,
                                                                 jint frame, jint trn, jlong timestampMs) {
  guarded(env, [&] {
    ObjectStorage& storage = storageOf(handle);
    storage.setAllocator(storage.checked(object), frame, trn, timestampMs);
  });
}

JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getAllocatorFrameImpl(JNIEnv* env, jclass, jlong storage, jint object) {
  return valueOf(env, storage, object, &ObjectStorage::getAllocatorFrame);
}

JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getAllocatorTrnImpl(JNIEnv* env, jclass, jlong storage, jint object) {
  return valueOf(env, storage, object, &ObjectStorage::getAllocatorTrn);
}

JNIEXPORT jlong JNICALL Java_com_quorvex_Natives_getAllocatorTimestampMs(JNIEnv* env, jclass, jlong storage,
                                                                         jint object) {
  return valueOf(env, storage, object, &ObjectStorage::getAllocatorTimestampMs);
}

JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getGenerationImpl(JNIEnv* env, jclass, jlong storage, jint object) {
  return valueOf(env, storage, object, &ObjectStorage::getGeneration);
}

JNIEXPORT jlong JNICALL Java_com_quorvex_Natives_getPrimitiveDataPositionImpl(JNIEnv* env, jclass, jlong storage,
                                                                              jint object) {
  return valueOf(env, storage, object, &ObjectStorage::getPrimitiveDataPosition);
}

JNIEXPORT jlong JNICALL Java_com_quorvex_Natives_getOIDImpl(JNIEnv* env, jclass, jlong storage, jint object) {
  return valueOf(env, storage, object, &ObjectStorage::getOID);
}

JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getCRC32(JNIEnv* env, jclass, jlong storage, jint object) {
  return valueOf(env, storage, object, &ObjectStorage::getCRC32);
}

JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getArrayLengthImpl(JNIEnv* env, jclass, jlong storage, jint object) {
  return valueOf(env, storage, object, &ObjectStorage::getArrayLength);
}

JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getDepthToGcRootImpl(JNIEnv* env, jclass, jlong storage, jint object) {
  return valueOf(env, storage, object, &ObjectStorage::getDepth);
}

JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getDominatorImpl(JNIEnv* env, jclass, jlong storage, jint object) {
  return valueOf(env, storage, object, &ObjectStorage::getDominator);
}

}  // extern "C"
