// The yardstick for the pause of a memory snapshot: one JVMTI walk from the roots that gives every object it meets a
// tag of its own. A dump cannot do with less, since it must name every object and follow every reference.

#include <jvmti.h>

namespace {

jint JNICALL numberOnce(jvmtiHeapReferenceKind, const jvmtiHeapReferenceInfo*, jlong, jlong, jlong, jlong* tag, jlong*,
                        jint, void* counter) {
  if (*tag == 0) *tag = ++*static_cast<jlong*>(counter);
  return JVMTI_VISIT_OBJECTS;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL Agent_OnLoad(JavaVM*, char*, void*) {
  return JNI_OK;
}

extern "C" JNIEXPORT void JNICALL Java_snapshots_LinkedHeap_tagEveryObject(JNIEnv* env, jclass) {
  JavaVM* vm = nullptr;
  env->GetJavaVM(&vm);
  jvmtiEnv* jvmti = nullptr;
  vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_2);
  jvmtiCapabilities capabilities{};
  capabilities.can_tag_objects = 1;
  jvmti->AddCapabilities(&capabilities);

  jlong counter = 0;
  jvmtiHeapCallbacks callbacks{};
  callbacks.heap_reference_callback = numberOnce;
  jvmti->FollowReferences(0, nullptr, nullptr, &callbacks, &counter);
}
