// The yardstick for start-up: an agent that asks the JVM for what ours does, and then does nothing with it.

#include <jvmti.h>

JNIEXPORT jint JNICALL Agent_OnLoad(JavaVM* vm, char*, void*) {
  jvmtiEnv* jvmti = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_1) != JNI_OK) return JNI_ERR;

  const jvmtiCapabilities request = [] {
    jvmtiCapabilities can{};
    can.can_tag_objects = can.can_generate_object_free_events = can.can_generate_vm_object_alloc_events = 1;
    can.can_generate_all_class_hook_events = can.can_redefine_classes = can.can_retransform_classes = 1;
    can.can_access_local_variables = can.can_get_line_numbers = can.can_get_source_file_name = can.can_suspend = 1;
    can.can_generate_monitor_events = can.can_get_monitor_info = can.can_set_native_method_prefix = 1;
    can.can_generate_sampled_object_alloc_events = 1;
    return can;
  }();
  if (jvmti->AddCapabilities(&request) != JVMTI_ERROR_NONE) return JNI_ERR;

  // An event without a callback stays off.
  jvmtiEventCallbacks callbacks{};
  callbacks.ClassFileLoadHook = [](auto...) {};
  jvmti->SetEventCallbacks(&callbacks, sizeof callbacks);
  return jvmti->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_CLASS_FILE_LOAD_HOOK, nullptr);
}
