// The yardstick for memory snapshots: their JVMTI walks, with callbacks that do nothing but tag.

#include <jvmti.h>

namespace {

// Each GetEnv call for a JVMTI version makes a new environment with a tag space of its own, so
// tags set through one result do not show through another.
jvmtiEnv* newTaggingEnvironment(JavaVM* vm) {
  jvmtiEnv* jvmti = nullptr;
  vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_2);
  jvmtiCapabilities capabilities{};
  capabilities.can_tag_objects = 1;
  jvmti->AddCapabilities(&capabilities);
  return jvmti;
}

// Overwrites whatever tag the object had. Counting starts at 1 because a tag of 0 means untagged.
// The counter runs on between walks: if the first tags ten objects 1 to 10, the second gives them
// 11 to 20.
jvmtiIterationControl JNICALL number(jlong, jlong, jlong* tag, void* counter) {
  *tag = ++*static_cast<jlong*>(counter);
  return JVMTI_ITERATION_CONTINUE;
}

// The parameter pack lets one body fit the different callback signatures of the older heap
// functions; the compiler deduces each from the parameter it is passed to.
template <typename... Parameters>
jvmtiIterationControl JNICALL goOn(Parameters...) {
  return JVMTI_ITERATION_CONTINUE;
}

template <typename... Parameters>
jint JNICALL visit(Parameters...) {
  return JVMTI_VISIT_OBJECTS;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL Agent_OnLoad(JavaVM*, char*, void*) {
  return JNI_OK;
}

extern "C" JNIEXPORT void JNICALL Java_snapshots_LinkedHeap_walk(JNIEnv* env, jclass someClass) {
  JavaVM* vm = nullptr;
  env->GetJavaVM(&vm);
  jvmtiEnv* objects = newTaggingEnvironment(vm);
  jvmtiEnv* classes = newTaggingEnvironment(vm);
  classes->SetTag(someClass, 1);
  jlong counter = 0;

  classes->IterateOverHeap(JVMTI_HEAP_OBJECT_EITHER, goOn, nullptr);     // instance counts
  objects->IterateOverHeap(JVMTI_HEAP_OBJECT_EITHER, number, &counter);  // generations
  objects->IterateOverHeap(JVMTI_HEAP_OBJECT_EITHER, number, &counter);  // indexes of objects
  objects->IterateOverHeap(JVMTI_HEAP_OBJECT_EITHER, goOn, nullptr);     // indexes of classes
  classes->IterateOverHeap(JVMTI_HEAP_OBJECT_EITHER, goOn, nullptr);     // class objects

  jvmtiHeapCallbacks records{};
  records.heap_iteration_callback = visit;
  // The filter skips untagged objects, so this must follow the numbering walks: what they tagged
  // is reported, and what was allocated since is left out.
  objects->IterateThroughHeap(JVMTI_HEAP_FILTER_UNTAGGED, nullptr, &records, nullptr);  // array lengths
  objects->IterateThroughHeap(JVMTI_HEAP_FILTER_UNTAGGED, nullptr, &records, nullptr);  // placeholders
  // heap_iteration_callback stays set, so this walk reports each tagged object and, for primitive
  // arrays, the elements too.
  records.array_primitive_value_callback = visit;
  objects->IterateThroughHeap(JVMTI_HEAP_FILTER_UNTAGGED, nullptr, &records, nullptr);
  objects->IterateOverReachableObjects(goOn, goOn, nullptr, nullptr);

  // A fresh table, so that this walk reports primitive fields without a call for each object.
  jvmtiHeapCallbacks fields{};
  fields.primitive_field_callback = visit;
  objects->IterateThroughHeap(JVMTI_HEAP_FILTER_UNTAGGED, nullptr, &fields, nullptr);
  jvmtiHeapCallbacks references{};
  references.heap_reference_callback = visit;
  objects->FollowReferences(JVMTI_HEAP_FILTER_UNTAGGED, nullptr, nullptr, &references, nullptr);
}
