#include "snapshot/ArchiveRemnants.h"

#include <jvmti.h>

#include "foundation/Logger.h"
#include "platform/JNIUtils.h"
#include "platform/JniResources.h"
#include "platform/JvmtiReferences.h"
#include "platform/JvmtiUtils.h"
#include "platform/MarkedTags.h"

namespace {

// The tag of ourJVMTI3 while this runs.
constexpr jlong OBJECT_ARRAY = withMark(1, TagMark::Unwatched);

jvmtiIterationControl JNICALL tagObjectArray(jlong, jlong, jlong* tag, void*) noexcept {
  *tag = OBJECT_ARRAY;
  return JVMTI_ITERATION_CONTINUE;
}

// JNI gives no class for an object whose class the JVM never loaded, since that class has no mirror.
bool isOfNeverLoadedClass(JNIEnv* env, jobject object) {
  return object != nullptr && !LocalRef<jclass>(env, env->GetObjectClass(object));
}

int cutReferences(JNIEnv* env, jobjectArray array) {
  int cut = 0;
  for (jsize i = 0, length = env->GetArrayLength(array); i < length; i++) {
    const LocalRef<jobject> element(env, env->GetObjectArrayElement(array, i));
    if (!isOfNeverLoadedClass(env, element.get())) continue;
    env->SetObjectArrayElement(array, i, nullptr);
    cut++;
  }
  return cut;
}

}  // namespace

// Only arrays hold such references in the archives of those JDKs. A reachable array never does, since G1's marking
// would meet the element too, so the arrays that do are the refused ones. Every array of objects is an Object[], and
// the walk of one class looks up the tags of its instances only.
int cutReferencesToNeverLoadedClasses(JNIEnv* env) {
  if (ourJVMTI3 == nullptr) return 0;
  {
    const LocalRef<jclass> objectArray(env, findClass(env, "[Ljava/lang/Object;"));
    const HeapWalkScope walking;
    CHECK_JVMTI(
        ourJVMTI3->IterateOverInstancesOfClass(objectArray.get(), JVMTI_HEAP_OBJECT_EITHER, tagObjectArray, nullptr));
  }

  int cut = 0;
  JvmtiReferences<jobject> arrays(env);
  CHECK_JVMTI(arrays.fill(
      [](jint* count, jobject** out) { return ourJVMTI3->GetObjectsWithTags(1, &OBJECT_ARRAY, count, out, nullptr); }));
  for (jobject array : arrays) {
    cut += cutReferences(env, static_cast<jobjectArray>(array));
    CHECK_JVMTI(ourJVMTI3->SetTag(array, 0));
  }
  if (cut > 0) Logger::message(concat("cut ", cut, " references from refused archived arrays to never loaded classes"));
  return cut;
}
