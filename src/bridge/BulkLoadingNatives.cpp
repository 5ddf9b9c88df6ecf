// The natives of com.quorvex.Natives that load a storage in batches.

#include "bridge/StorageArguments.h"
#include "platform/FileReader.h"
#include "platform/FileUtils.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"

namespace {

// Gives each of the first `count` objects its value. Element is the type of the Java array of values.
template <typename Element, typename Value>
void setValues(JNIEnv* env, jlong handle, jintArray objectArray, jarray valueArray, jint count,
               void (ObjectStorage::*setter)(int, Value)) {
  ObjectStorage& storage = storageOf(handle);
  const auto load = [&](std::span<const jint> objects, std::span<const Element> values) {
    for (int i = 0; i < count; i++) (storage.*setter)(storage.checked(objects[i]), values[i]);
  };
  withPinned(env, load, IntsIn(env, objectArray, count), ArrayArgument<const Element>(env, valueArray, count));
}

void applyRefCommand(ObjectStorage& storage, int from, int to, int index) {
  if (from == 0) {
    storage.createRefs(to, index);
  } else if (!storage.setRef(from, to, index)) {
    Logger::message(concat("warning: bad ref index: src=", from, " refIndex=", index,
                           " refCount=", storage.references().getRefCount(from)));
  }
}

jlong readLongLE(FileReader& reader) {
  const auto low = static_cast<uint32_t>(reader.readIntLE());
  return jlong{reader.readIntLE()} << 32 | low;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_quorvex_Natives_setRefs(JNIEnv* env, jclass, jlong handle, jintArray fromArray,
                                                        jintArray toArray, jintArray indexArray, jint count) {
  guarded(env, [&] {
    ObjectStorage& storage = storageOf(handle);
    const auto load = [&](auto from, auto to, auto index) {
      for (int i = 0; i < count; i++) applyRefCommand(storage, from[i], to[i], index[i]);
    };
    withPinned(env, load, IntsIn(env, fromArray, count), IntsIn(env, toArray, count), IntsIn(env, indexArray, count));
  });
}

JNIEXPORT void JNICALL Java_com_quorvex_Natives_setPrimitiveDataPositions(JNIEnv* env, jclass, jlong storage,
                                                                          jintArray objects, jlongArray positions,
                                                                          jint count) {
  guarded(env,
          [&] { setValues<jlong>(env, storage, objects, positions, count, &ObjectStorage::setPrimitiveDataPosition); });
}

JNIEXPORT void JNICALL Java_com_quorvex_Natives_setOIDs(JNIEnv* env, jclass, jlong storage, jintArray objects,
                                                        jlongArray ids, jint count) {
  guarded(env, [&] { setValues<jlong>(env, storage, objects, ids, count, &ObjectStorage::setOID); });
}

JNIEXPORT void JNICALL Java_com_quorvex_Natives_setGenerations(JNIEnv* env, jclass, jlong storage, jintArray objects,
                                                               jintArray generations, jint count) {
  guarded(env, [&] { setValues<jint>(env, storage, objects, generations, count, &ObjectStorage::setGeneration); });
}

JNIEXPORT void JNICALL Java_com_quorvex_Natives_setCRC32(JNIEnv* env, jclass, jlong storage, jintArray objects,
                                                         jintArray crc32s, jint count) {
  guarded(env, [&] { setValues<jint>(env, storage, objects, crc32s, count, &ObjectStorage::setCRC32); });
}

JNIEXPORT void JNICALL Java_com_quorvex_Natives_setArrayLengths(JNIEnv* env, jclass, jlong storage, jintArray objects,
                                                                jintArray lengths, jint count) {
  guarded(env, [&] { setValues<jint>(env, storage, objects, lengths, count, &ObjectStorage::setArrayLength); });
}

JNIEXPORT void JNICALL Java_com_quorvex_Natives_readLongArrayFromFile(JNIEnv* env, jclass, jstring javaPath,
                                                                      jlongArray valueArray) {
  guarded(env, [&] {
    const RString path = createRS(env, javaPath);
    const FileDescriptor file(openFileForRead(path));
    if (!file.isOpen()) return throwException(env, concat("Failed to open file: ", path));

    FileReader reader(file.get());
    const auto fill = [&](std::span<jlong> values) {
      for (jlong& value : values) value = readLongLE(reader);
    };
    withPinned(env, fill, ArrayArgument<jlong>(env, valueArray));
    if (reader.atEnd()) throwException(env, concat("Read error: ", path));
  });
}

}  // extern "C"
