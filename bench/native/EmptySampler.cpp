// The yardstick for allocation recording: an agent to which the JVM reports every allocation, and which ignores them.

#include <jvmti.h>

JNIEXPORT jint JNICALL Agent_OnLoad(JavaVM* vm, char*, void*) {
  jvmtiEnv* jvmti = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_11) != JNI_OK) return JNI_ERR;

  jvmtiCapabilities sampling{};
  sampling.can_generate_sampled_object_alloc_events = 1;
  jvmtiEventCallbacks callbacks{};
  callbacks.SampledObjectAlloc = [](jvmtiEnv*, JNIEnv*, jthread, jobject, jclass, jlong) {};
  return jvmti->AddCapabilities(&sampling) | jvmti->SetEventCallbacks(&callbacks, sizeof callbacks) |
         jvmti->SetHeapSamplingInterval(0) |
         jvmti->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_SAMPLED_OBJECT_ALLOC, nullptr);
}
