/*
 * Creates the agent's JVMTI environments, connects their events to the handlers, and disposes of
 * them again. The main environment comes first, and its capabilities must be settled before
 * registerEvents, which picks callbacks and events by them. The other environments exist for their
 * separate tag spaces, so one object can carry a different tag in each. All are kept in globals,
 * which is how disposeEnvironments finds whatever had been created when an attach failed.
 */
#include "agent/Environments.h"

#include <cstddef>

#include "agent/EventHandlers.h"
#include "agent/Lifecycle.h"
#include "agent/QuietExit.h"
#include "agent/StartupResult.h"
#include "instrument/Instrumentation.h"
#include "options/AgentState.h"
#include "platform/JvmtiUtils.h"
#include "recording/AllocationRecording.h"
#include "recording/Monitors.h"

namespace {

// Sizes of the callback table, whatever JDK's header this is built with. Old JVMs reject a table with later slots.
constexpr jint UP_TO_SAMPLED_OBJECT_ALLOC = offsetof(jvmtiEventCallbacks, SampledObjectAlloc) + sizeof(void*);
// The size is the offset of the last wanted slot plus one pointer. With 8-byte pointers
// VMObjectAlloc is the 35th slot, so this is 280 bytes, while a table up to SampledObjectAlloc
// takes 296.
constexpr jint UP_TO_VM_OBJECT_ALLOC = offsetof(jvmtiEventCallbacks, VMObjectAlloc) + sizeof(void*);

// Tries the longer table first and falls back to the shorter one if the JVM rejects it. JRockit
// goes straight to the shorter.
void setEventCallbacks(jvmtiEnv* jvmti, const jvmtiEventCallbacks* callbacks) {
  if (ourIsJRockit) {
    if (hasHeapSampling()) Logger::error("unexpected JRockit capability");
  } else {
    const jvmtiError error = jvmti->SetEventCallbacks(callbacks, UP_TO_SAMPLED_OBJECT_ALLOC);
    // With heap sampling a rejection is an error and not a reason to fall back, because the
    // shorter table would drop the SampledObjectAlloc callback.
    if (hasHeapSampling()) CHECK_JVMTI(error);
    if (error == JVMTI_ERROR_NONE) return;
  }
  CHECK_JVMTI(jvmti->SetEventCallbacks(callbacks, UP_TO_VM_OBJECT_ALLOC));
}

// The environment must have been created with can_generate_object_free_events, or the event cannot
// be enabled. The table replaces all callbacks of that environment, leaving ObjectFree as the only
// one.
void reportFreedObjects(jvmtiEnv* jvmti, jvmtiEventObjectFree handler) {
  jvmtiEventCallbacks callbacks{};
  callbacks.ObjectFree = handler;
  setEventCallbacks(jvmti, &callbacks);
  jvmti->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_OBJECT_FREE, nullptr);
}

// Slots that are not filled stay null, and the JVM sends no event to a null callback.
jvmtiEventCallbacks mainCallbacks() {
  jvmtiEventCallbacks callbacks{};
  callbacks.VMStart = vmStart;
  callbacks.VMInit = vmInit;
  callbacks.VMDeath = vmDeath;

  callbacks.ThreadStart = threadStart;
  callbacks.ThreadEnd = threadEnd;

  callbacks.ClassFileLoadHook = class_file_load_hook_handler;
  callbacks.ClassLoad = class_load_handler;
  callbacks.ClassPrepare = class_prepare_handler;

  callbacks.MonitorWait = monitorWait;
  callbacks.MonitorWaited = monitorWaited;
  callbacks.MonitorContendedEnter = monitorContendedEnter;
  callbacks.MonitorContendedEntered = monitorContendedEntered;

  callbacks.ObjectFree = object_free_handler;
  callbacks.VMObjectAlloc = vm_object_alloc_handler;
  if (hasHeapSampling()) callbacks.SampledObjectAlloc = HeapSampling::sampledObjectAlloc;

  if (hasExceptionEvents()) {
    callbacks.Exception = exception_handler;
    callbacks.ExceptionCatch = exception_catch;
  }
  return callbacks;
}

// The monitor and allocation events are switched by the natives that start and stop their recordings.
void enableMainEvents() {
  const struct {
    jvmtiEvent event;
    bool isWanted;
  } events[] = {
      {JVMTI_EVENT_VM_INIT, !isAttached()},
      {JVMTI_EVENT_VM_START, !isAttached()},
      {JVMTI_EVENT_VM_DEATH, true},
      {JVMTI_EVENT_CLASS_FILE_LOAD_HOOK, true},
      {JVMTI_EVENT_CLASS_LOAD, true},
      {JVMTI_EVENT_CLASS_PREPARE, true},
      {JVMTI_EVENT_EXCEPTION, hasExceptionEvents()},
      {JVMTI_EVENT_EXCEPTION_CATCH, hasExceptionEvents()},
      {JVMTI_EVENT_OBJECT_FREE, true},
      {JVMTI_EVENT_THREAD_END, true},
      {JVMTI_EVENT_THREAD_START, true},
  };
  // Exception events are wanted only with their capability, since enabling an event without the
  // one it needs returns an error. After an attach the JVM is already running, so its start and
  // initialisation events are left out.
  for (const auto& [event, isWanted] : events) {
    if (isWanted) CHECK_JVMTI(ourJVMTI->SetEventNotificationMode(JVMTI_ENABLE, event, nullptr));
  }
}

}  // namespace

// Version 1.1 is the first with retransformation and native method prefixes, both of which the
// agent requires.
void createMainEnvironment() {
  void* jvmti = nullptr;
  if (const jint error = ourVM->GetEnv(&jvmti, JVMTI_VERSION_1_1); error != JNI_OK) {
    refuseStart(StartupResult::NoJvmtiEnvironment, concat("unable to create JVMTI environment, error=", error));
  }
  ourJVMTI = static_cast<jvmtiEnv*>(notNull(jvmti));
}

jvmtiEnv* createTaggableJVMTIEnv(bool withObjectFree) {
  jvmtiEnv* jvmti = nullptr;
  if (ourVM->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_0) != JNI_OK) {
    refuseStart(StartupResult::NoExtraEnvironment, "Unable to create JVMTI environment");
  }
  jvmtiCapabilities request{};
  request.can_tag_objects = true;
  request.can_generate_object_free_events = withObjectFree;
  if (jvmti->AddCapabilities(&request) != JVMTI_ERROR_NONE) {
    // The new environment is not in any global yet, so disposeEnvironments could not reach it; it
    // has to be given back here before the refusal.
    jvmti->DisposeEnvironment();
    refuseStart(StartupResult::NoTaggingInExtraEnvironment,
                concat("Unable to create JVMTI environment with can_tag_objects ",
                       withObjectFree ? "and can_generate_object_free_events capabilities" : "capability"));
  }
  return jvmti;
}

// The environments that walk the heap report freed objects, for those of others that the walk sweeps
// (platform/MarkedTags.h); those that only tag objects do not, and never walk.
void createTagEnvironments() {
  // Each environment goes into its global before the next is created. If a later one is refused,
  // the earlier ones can still be found and disposed of.
  for (jvmtiEnv** global : {&ourJVMTI3, &ourJVMTI4}) {
    *global = createTaggableJVMTIEnv(true);
    reportFreedObjects(*global, object_free_handler);
  }
  for (jvmtiEnv** global : {&ourJVMTI5, &ourJVMTI7}) *global = createTaggableJVMTIEnv(false);
  ourJVMTI8 = createTaggableJVMTIEnv(true);
  reportFreedObjects(ourJVMTI8, object_free_handler_JVMTI8);
  ourJVMTI9 = createTaggableJVMTIEnv(true);
  reportFreedObjects(ourJVMTI9, object_free_handler_JVMTI9);
  ourJVMTI_AllocatorMethod = createTaggableJVMTIEnv(false);
}

// The table may be a local because the JVM copies it. It is installed before the events are
// enabled, so that none arrives without its handler.
void registerEvents() {
  const jvmtiEventCallbacks callbacks = mainCallbacks();
  setEventCallbacks(ourJVMTI, &callbacks);
  enableMainEvents();
}

void disposeEnvironments() {
  const LockHolder lock(&ourLock);  // the class-load hook may be running on another thread
  for (jvmtiEnv** global : {&ourJVMTI, &ourJVMTI2, &ourJVMTI3, &ourJVMTI4, &ourJVMTI5, &ourJVMTI7, &ourJVMTI8,
                            &ourJVMTI9, &ourJVMTI_AllocatorMethod}) {
    // A failed attach may have stopped before some of these were created, so null entries are
    // skipped. Clearing each global keeps a second call from disposing of the same environment
    // twice.
    if (*global != nullptr) (*global)->DisposeEnvironment();
    *global = nullptr;
  }
  stopWatchingCollections();
}
