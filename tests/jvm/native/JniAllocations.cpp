// The natives of traced.Allocating, which create objects with each JNI function that can.

#include <jni.h>

#include <cstdarg>
#include <vector>

namespace {

jobject newObjectV(JNIEnv* env, jclass type, jmethodID constructor, ...) {
  va_list arguments;
  va_start(arguments, constructor);
  jobject object = env->NewObjectV(type, constructor, arguments);
  va_end(arguments);
  return object;
}

}  // namespace

extern "C" {

JNIEXPORT jobjectArray JNICALL Java_traced_Allocating_createWithEveryFunction(JNIEnv* env, jclass, jclass item) {
  const jvalue values[] = {{.i = 1}, {.j = jlong{1} << 40}, {.d = 0.5}};
  jmethodID constructor = env->GetMethodID(item, "<init>", "(IJD)V");
  jobjectArray items = env->NewObjectArray(3, item, env->AllocObject(item));
  // The env's own NewObject would call NewObjectV.
  env->SetObjectArrayElement(items, 0,
                             env->functions->NewObject(env, item, constructor, values[0].i, values[1].j, values[2].d));
  env->SetObjectArrayElement(items, 1, newObjectV(env, item, constructor, values[0].i, values[1].j, values[2].d));
  env->SetObjectArrayElement(items, 2, env->NewObjectA(item, constructor, values));

  env->NewBooleanArray(1);
  env->NewByteArray(1);
  env->NewCharArray(1);
  env->NewShortArray(1);
  env->NewIntArray(1);
  env->NewLongArray(1);
  env->NewFloatArray(1);
  env->NewDoubleArray(1);
  const jchar letter = 'a';
  env->NewString(&letter, 1);
  env->NewStringUTF("a");
  return items;
}

JNIEXPORT jclass JNICALL Java_traced_Allocating_define(JNIEnv* env, jclass, jbyteArray array) {
  std::vector<jbyte> bytes(env->GetArrayLength(array));
  const auto length = static_cast<jsize>(bytes.size());
  env->GetByteArrayRegion(array, 0, length, bytes.data());
  return env->DefineClass(nullptr, nullptr, bytes.data(), length);
}

JNIEXPORT jintArray JNICALL Java_traced_Allocating_failToCreate(JNIEnv* env, jclass) {
  return env->NewIntArray(-1);
}

}  // extern "C"
