// Another agent in the same JVM, which redefines or retransforms a class, as a java.lang.instrument agent does.

#include <jvmti.h>

namespace {

// The other agent's environment, which has the capability that `add` sets.
template <typename Add>
jvmtiEnv* otherAgent(JNIEnv* env, Add add) {
  JavaVM* vm = nullptr;
  jvmtiEnv* jvmti = nullptr;
  env->GetJavaVM(&vm);
  vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_0);
  jvmtiCapabilities capabilities{};
  add(capabilities);
  jvmti->AddCapabilities(&capabilities);
  return jvmti;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL Java_recording_Versions_redefine(JNIEnv* env, jclass, jclass type, jbyteArray file) {
  jvmtiEnv* jvmti = otherAgent(env, [](jvmtiCapabilities& can) { can.can_redefine_classes = true; });
  jbyte* bytes = env->GetByteArrayElements(file, nullptr);
  const jvmtiClassDefinition definition{type, env->GetArrayLength(file), reinterpret_cast<unsigned char*>(bytes)};
  const jvmtiError result = jvmti->RedefineClasses(1, &definition);
  env->ReleaseByteArrayElements(file, bytes, JNI_ABORT);
  return result;
}

extern "C" JNIEXPORT jint JNICALL Java_woven_Loaders_retransform(JNIEnv* env, jclass, jclass type) {
  jvmtiEnv* jvmti = otherAgent(env, [](jvmtiCapabilities& can) { can.can_retransform_classes = true; });
  return jvmti->RetransformClasses(1, &type);
}
