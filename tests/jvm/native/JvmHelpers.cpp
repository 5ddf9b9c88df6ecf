// A small agent that lets helpers.JvmHelpers call the JNI and JVMTI helpers directly.

#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "platform/JvmtiUtils.h"

#define NATIVE(result, name) extern "C" JNIEXPORT result JNICALL Java_helpers_JvmHelpers_##name

namespace {

struct Walk {
  HeapWalkGuard guard;
  int visited = 0;
  int failAt = 0;

  void visit() { R_ASSERT(++visited != failAt); }
};

jvmtiIterationControl JNICALL visitObject(jlong, jlong, jlong*, void* data) {
  auto* walk = static_cast<Walk*>(data);
  return walk->guard.run([&] {
    walk->visit();
    return JVMTI_ITERATION_CONTINUE;
  });
}

jint JNICALL visitReference(jvmtiHeapReferenceKind, const jvmtiHeapReferenceInfo*, jlong, jlong, jlong, jlong*, jlong*,
                            jint, void* data) {
  auto* walk = static_cast<Walk*>(data);
  return walk->guard.run([&] {
    walk->visit();
    return JVMTI_VISIT_OBJECTS;
  });
}

// The calling thread's local references and all global ones to the tagged object, as the JVM counts them.
int countReferences() {
  constexpr jlong OWN_THREAD = 1;
  jthread thread = nullptr;
  CHECK_JVMTI(ourJVMTI->GetCurrentThread(&thread));
  CHECK_JVMTI(ourJVMTI->SetTag(thread, OWN_THREAD));

  jvmtiHeapCallbacks callbacks{};
  callbacks.heap_reference_callback = [](jvmtiHeapReferenceKind kind, const jvmtiHeapReferenceInfo* info, jlong, jlong,
                                         jlong, jlong* tag, jlong*, jint, void* count) -> jint {
    const bool isLocal = kind == JVMTI_HEAP_REFERENCE_JNI_LOCAL && info->jni_local.thread_tag == OWN_THREAD;
    const bool isGlobal = kind == JVMTI_HEAP_REFERENCE_JNI_GLOBAL;
    if ((isLocal && *tag != OWN_THREAD) || (isGlobal && *tag > OWN_THREAD)) ++*static_cast<int*>(count);
    return 0;
  };
  int count = 0;
  CHECK_JVMTI(ourJVMTI->FollowReferences(0, nullptr, nullptr, &callbacks, &count));
  return count;
}

}  // namespace

JNIEXPORT jint JNICALL Agent_OnLoad(JavaVM* vm, char*, void*) {
  vm->GetEnv(reinterpret_cast<void**>(&ourJVMTI), JVMTI_VERSION_1_1);
  jvmtiCapabilities capabilities{};
  capabilities.can_tag_objects = 1;
  return ourJVMTI->AddCapabilities(&capabilities);
}

// Runs in the dead phase, as the callbacks of daemon threads can.
JNIEXPORT void JNICALL Agent_OnUnload(JavaVM*) {
  guardedOrAbort([] {
    jint count = 0;
    JvmtiMemory<jthread> threads;
    if (!TRY_JVMTI(ourJVMTI->GetAllThreads(&count, threads.out()))) puts("too late");
    CHECK_JVMTI(ourJVMTI->GetAllThreads(&count, threads.out()));
    puts("not reached");
  });
}

NATIVE(jstring, copyString)(JNIEnv* env, jclass, jstring string) {
  const std::unique_ptr<RString> copy = createRSPtr(env, string);
  return newStringUTF(env, copy ? copy->c_str() : nullptr);
}

NATIVE(jstring, stringOf)(JNIEnv* env, jclass, jbyteArray array) {
  return guarded(env, [&] {
    RVector<char> bytes;
    fillVectorFromJArray(env, &bytes, array);
    return newStringUTF(env, RString(bytes.data(), bytes.size()));
  });
}

NATIVE(jbyteArray, bytesOf)(JNIEnv* env, jclass, jstring string) {
  RVector<unsigned char> bytes;
  for (const char c : createRS(env, string)) bytes.push(c);
  return newJByteArray(env, &bytes);
}

NATIVE(jobjectArray, prependString)(JNIEnv* env, jclass, jobjectArray array) {
  return guarded(env, [&] {
    RVectorSafe<RString> strings{"old"};
    fillStringVectorFromJArray(env, array, &strings);
    return newStringArray(env, &strings);
  });
}

NATIVE(jintArray, prependInt)(JNIEnv* env, jclass, jintArray array) {
  RVector<int> values{-1};
  fillVectorFromJArray(env, &values, array);
  return newJIntArray(env, &values);
}

NATIVE(void, copyFirstThenFail)(JNIEnv* env, jclass, jintArray from, jintArray to) {
  guarded(env, [&] {
    const ConstCriticalArray<jint> source(env, from);
    const CriticalArray<jint> target(env, to);
    target.data()[0] = source.data()[0];
    throw std::bad_alloc();
  });
}

NATIVE(jboolean, makeHugeObjects)(JNIEnv* env, jclass, jint size) {
  if (newStringUTF(env, std::string(size, 'x').c_str()) != nullptr || env->ExceptionCheck()) return false;
  RVector<unsigned char> bytes;
  bytes.resize(size);
  return newJByteArray(env, &bytes) == nullptr;
}

// No JVM can be made to fail this call on demand.
NATIVE(void, breakGetStringUTFChars)(JNIEnv*, jclass) {
  JvmtiMemory<jniNativeInterface> functions;
  CHECK_JVMTI(ourJVMTI->GetJNIFunctionTable(functions.out()));
  static const auto original = functions[0].GetStringUTFChars;
  functions[0].GetStringUTFChars = [](JNIEnv* env, jstring string, jboolean* isCopy) -> const char* {
    constexpr jsize UNLUCKY_LENGTH = 1313;
    if (env->GetStringLength(string) != UNLUCKY_LENGTH) return original(env, string, isCopy);
    env->ThrowNew(env->FindClass("java/lang/OutOfMemoryError"), "no chars");
    return nullptr;
  };
  CHECK_JVMTI(ourJVMTI->SetJNIFunctionTable(functions.get()));
}

// Describes the throwable while it is pending, and leaves it pending.
NATIVE(void, logAndThrow)(JNIEnv* env, jclass, jthrowable throwable) {
  env->Throw(throwable);
  Logger::message(concat("described: <", getExceptionMessage(env, throwable), '>'));
}

NATIVE(void, fail)(JNIEnv* env, jclass, jstring howString) {
  const RString how = createRS(env, howString);
  guarded(env, [&] {
    if (how == "findClass") findClass(env, "no/Such");
    if (how == "standard") throw std::length_error("");
    if (how == "text") throwException(env, "bad \xFF path");
    if (how == "jvmti") CHECK_JVMTI(ourJVMTI->SetTag(nullptr, 1));
    if (how == "jvmti that may be late") static_cast<void>(TRY_JVMTI(JVMTI_ERROR_INVALID_CLASS));
    if (how == "wrong phase") CHECK_JVMTI(ourJVMTI->SetSystemProperty("java.home", ""));
    if (how == "retransform") {
      env->FindClass("no/Such");
      cleanupAfterRetransformClassesFailure(env);
      cleanupAfterRetransformClassesFailure(env);
    }
    if (how == "fatally") guardedOrAbort([] { Logger::error("beyond repair"); });
  });
}

NATIVE(jstring, nameOf)(JNIEnv* env, jclass, jobject type, jboolean withFallback) {
  return guarded(env, [&] {
    return newStringUTF(env, getClassNameJVMTI(static_cast<jclass>(type), withFallback ? "<unknown>" : nullptr));
  });
}

// Answers how many callbacks ran; negated if the walk failed.
NATIVE(jint, walkHeap)(JNIEnv*, jclass, jboolean followReferences, jboolean asJRockit, jint failAt) {
  Walk walk{.guard = {}, .failAt = failAt};
  ourIsJRockit = asJRockit;
  jvmtiHeapCallbacks callbacks{};
  callbacks.heap_reference_callback = visitReference;
  CHECK_JVMTI(followReferences ? ourJVMTI->FollowReferences(0, nullptr, nullptr, &callbacks, &walk)
                               : iterateOverHeapEither(ourJVMTI, visitObject, &walk));
  try {
    walk.guard.rethrowFailure();
  } catch (const ZFXRuntimeException&) {
    return -walk.visited;
  }
  return walk.visited;
}

NATIVE(jint, countLeakedReferences)(JNIEnv* env, jclass, jobjectArray array, jthrowable throwable) {
  CHECK_JVMTI(ourJVMTI->SetTag(throwable, 2));
  const int before = countReferences();
  {
    RVectorSafe<RString> strings;
    fillStringVectorFromJArray(env, array, &strings);
    const LocalRef copy(env, newStringArray(env, &strings));
    throwException(env, getExceptionMessage(env, throwable));
    getExceptionMessage(env, throwable);
    cleanupAfterRetransformClassesFailure(env);

    GlobalRef global(env, throwable);
    global = GlobalRef(env, throwable);
    R_ASSERT(countReferences() == before + 2);

    LocalFrame frame(env);
    jint count = 0;
    JvmtiMemory<jclass> classes;
    CHECK_JVMTI(ourJVMTI->GetLoadedClasses(&count, classes.out()));
    frame.reserve(count);
    for (jclass type : classes.first(count)) R_ASSERT(!env->IsSameObject(type, nullptr));
  }
  return countReferences() - before;
}
