// The native methods of instrumented.Natives.

#include <jvmti.h>

namespace {

jint JNICALL seven(JNIEnv*, jclass) {
  return 7;
}

}  // namespace

#define NATIVE(Result, name) extern "C" JNIEXPORT Result JNICALL Java_instrumented_Natives_##name

NATIVE(void, register)(JNIEnv* env, jclass, jclass base) {
  const JNINativeMethod method{const_cast<char*>("registered"), const_cast<char*>("()I"),
                               reinterpret_cast<void*>(seven)};
  env->RegisterNatives(base, &method, 1);
}

// As another agent would.
NATIVE(void, retransform)(JNIEnv* env, jclass, jclass type) {
  JavaVM* vm = nullptr;
  jvmtiEnv* jvmti = nullptr;
  env->GetJavaVM(&vm);
  vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_2);
  jvmtiCapabilities capabilities{};
  capabilities.can_retransform_classes = 1;
  jvmti->AddCapabilities(&capabilities);
  if (jvmti->RetransformClasses(1, &type) != JVMTI_ERROR_NONE) env->FatalError("the retransformation was refused");
  jvmti->DisposeEnvironment();
}

NATIVE(jlong, 00024Base_sum)
(JNIEnv* env, jclass, jlong a, jint b, jobjectArray c, jdouble d, jfloat e, jbyte f, jchar g, jshort h, jboolean i) {
  return a + b + env->GetArrayLength(c) + static_cast<jlong>(d + e) + f + g + h + i;
}

NATIVE(jdouble, 00024Base_half)(JNIEnv*, jclass, jdouble value) {
  return value / 2;
}

NATIVE(jfloat, 00024Base_third)(JNIEnv*, jclass, jfloat value) {
  return value / 3;
}

NATIVE(void, 00024Base_fail)(JNIEnv* env, jclass, jthrowable thrown) {
  env->Throw(thrown);
}

NATIVE(jintArray, 00024Base_same)(JNIEnv*, jobject, jintArray value) {
  return value;
}

NATIVE(jboolean, 00024Base_holdsLock)(JNIEnv* env, jobject self) {
  const jclass thread = env->FindClass("java/lang/Thread");
  return env->CallStaticBooleanMethod(thread, env->GetStaticMethodID(thread, "holdsLock", "(Ljava/lang/Object;)Z"),
                                      self);
}

NATIVE(jint, 00024Base_level)(JNIEnv*, jobject) {
  return 1;
}

NATIVE(jint, 00024Derived_level)(JNIEnv*, jobject) {
  return 2;
}

NATIVE(jint, 00024Unlinked_answer)(JNIEnv*, jclass) {
  return 42;
}
