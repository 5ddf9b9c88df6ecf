// Makes single JVMTI calls of the agent fail, through the function table that HotSpot's environments share.

#include <jvmti.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace {

using Functions = jvmtiInterface_1_;

Functions ourOriginals;
int ourCallsLeft = 0;

template <auto FUNCTION, typename... Parameters>
jvmtiError JNICALL failOnce(jvmtiEnv* env, Parameters... parameters) {
  if (ourCallsLeft-- > 0) return (ourOriginals.*FUNCTION)(env, parameters...);
  const_cast<Functions*>(env->functions)->*FUNCTION = ourOriginals.*FUNCTION;
  return JVMTI_ERROR_OUT_OF_MEMORY;
}

decltype(jvmtiHeapCallbacks::array_primitive_value_callback) ourArrayCallback = nullptr;

jint JNICALL reportArrayWithoutElements(jlong classTag, jlong size, jlong* tag, jint length, jvmtiPrimitiveType type,
                                        const void*, void* data) {
  return ourArrayCallback(classTag, size, tag, length, type, nullptr, data);
}

// Provokes a failure inside a callback, on the VM thread.
jvmtiError JNICALL iterateWithoutElements(jvmtiEnv* env, jint filter, jclass klass, const jvmtiHeapCallbacks* callbacks,
                                          const void* data) {
  jvmtiHeapCallbacks changed = *callbacks;
  if ((ourArrayCallback = callbacks->array_primitive_value_callback) != nullptr) {
    changed.array_primitive_value_callback = reportArrayWithoutElements;
    const_cast<Functions*>(env->functions)->IterateThroughHeap = ourOriginals.IterateThroughHeap;
  }
  return ourOriginals.IterateThroughHeap(env, filter, klass, &changed, data);
}

jint JNICALL reportArrayOfNoType(jlong classTag, jlong size, jlong* tag, jint length, jvmtiPrimitiveType type,
                                 const void* elements, void* data) {
  const auto reported = type == JVMTI_PRIMITIVE_TYPE_LONG ? static_cast<jvmtiPrimitiveType>('L') : type;
  return ourArrayCallback(classTag, size, tag, length, reported, elements, data);
}

jvmtiPrimitiveFieldCallback ourFieldCallback = nullptr;

jint JNICALL reportAsFirstField(jvmtiHeapReferenceKind kind, const jvmtiHeapReferenceInfo*, jlong classTag, jlong* tag,
                                jvalue value, jvmtiPrimitiveType type, void* data) {
  const jvmtiHeapReferenceInfo first{};
  return ourFieldCallback(kind, &first, classTag, tag, value, type, data);
}

jvmtiError JNICALL iterateWithNonsense(jvmtiEnv* env, jint filter, jclass klass, const jvmtiHeapCallbacks* callbacks,
                                       const void* data) {
  jvmtiHeapCallbacks changed = *callbacks;
  if ((ourArrayCallback = callbacks->array_primitive_value_callback) != nullptr) {
    changed.array_primitive_value_callback = reportArrayOfNoType;
  }
  if ((ourFieldCallback = callbacks->primitive_field_callback) != nullptr) {
    changed.primitive_field_callback = reportAsFirstField;
  }
  return ourOriginals.IterateThroughHeap(env, filter, klass, &changed, data);
}

jvmtiError JNICALL reportNonsenseRoots(jvmtiEnv*, jvmtiHeapRootCallback onRoot, jvmtiStackReferenceCallback onStack,
                                       jvmtiObjectReferenceCallback, const void* data) {
  jlong firstObject = UINT32_MAX;
  onRoot(jvmtiHeapRootKind{}, 0, 0, &firstObject, const_cast<void*>(data));
  onStack(JVMTI_HEAP_ROOT_OTHER, 0, 0, &firstObject, 0, 0, nullptr, 0, const_cast<void*>(data));
  return JVMTI_ERROR_NONE;
}

// The last walk of a dump, after which the file is opened once more.
jvmtiError JNICALL followAfterMovingFile(jvmtiEnv* env, jint filter, jclass klass, jobject start,
                                         const jvmtiHeapCallbacks* callbacks, const void* data) {
  std::rename("moving", "moved");
  return ourOriginals.FollowReferences(env, filter, klass, start, callbacks, data);
}

Functions& writableFunctions(JNIEnv* env) {
  JavaVM* vm = nullptr;
  jvmtiEnv* jvmti = nullptr;
  env->GetJavaVM(&vm);
  vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_0);
  const auto address = reinterpret_cast<uintptr_t>(jvmti->functions);
  const uintptr_t page = address - address % getpagesize();
  mprotect(reinterpret_cast<void*>(page), address - page + sizeof(Functions), PROT_READ | PROT_WRITE);
  return *const_cast<Functions*>(jvmti->functions);
}

}  // namespace

extern "C" JNIEXPORT void JNICALL Java_snapshots_JvmtiFaults_failAfter(JNIEnv* env, jclass, jstring name, jint calls) {
  Functions& functions = writableFunctions(env);
  ourOriginals = functions;
  ourCallsLeft = calls;

  const char* chars = env->GetStringUTFChars(name, nullptr);
  const std::string_view function = chars;
#define OFFER(NAME) \
  if (function == #NAME) functions.NAME = failOnce<&Functions::NAME>
  OFFER(Allocate);
  OFFER(RetransformClasses);
  OFFER(GetAllThreads);
  OFFER(RunAgentThread);
  OFFER(GetLoadedClasses);
  OFFER(GetAllStackTraces);
  OFFER(GetFieldModifiers);
  OFFER(IterateOverHeap);
  OFFER(IterateThroughHeap);
  OFFER(FollowReferences);
  if (function == "arrayElements") functions.IterateThroughHeap = iterateWithoutElements;
  if (function == "fileName") functions.FollowReferences = followAfterMovingFile;
  if (function == "reports") {
    functions.IterateThroughHeap = iterateWithNonsense;
    functions.IterateOverReachableObjects = reportNonsenseRoots;
  }
  env->ReleaseStringUTFChars(name, chars);
}
