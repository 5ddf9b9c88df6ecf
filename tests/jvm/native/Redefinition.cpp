// Another agent in the same JVM, which redefines a class.

#include <jvmti.h>

extern "C" JNIEXPORT jint JNICALL Java_recording_Versions_redefine(JNIEnv* env, jclass, jclass type, jbyteArray file) {
  JavaVM* vm = nullptr;
  jvmtiEnv* jvmti = nullptr;
  env->GetJavaVM(&vm);
  vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_0);
  jvmtiCapabilities capabilities{};
  capabilities.can_redefine_classes = true;
  jvmti->AddCapabilities(&capabilities);

  jbyte* bytes = env->GetByteArrayElements(file, nullptr);
  const jvmtiClassDefinition definition{type, env->GetArrayLength(file), reinterpret_cast<unsigned char*>(bytes)};
  const jvmtiError result = jvmti->RedefineClasses(1, &definition);
  env->ReleaseByteArrayElements(file, bytes, JNI_ABORT);
  return result;
}
