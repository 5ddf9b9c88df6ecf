#include "recording/ClassNameTags.h"

#include "db/StringPool.h"
#include "platform/JniResources.h"
#include "platform/JvmtiUtils.h"

namespace {

jvmtiIterationControl JNICALL clearTagCallback(jlong, jlong, jlong* tag, void*) {
  *tag = 0;
  return JVMTI_ITERATION_CONTINUE;
}

int pinText(const RString& text) {
  const LockHolder lock(&ourLock);
  return StringPool::getStrIDImpl(text, true);
}

}  // namespace

int getClassNameStrID(JNIEnv* env, jvmtiEnv* tags, jobject object) {
  const LocalRef type(env, env->GetObjectClass(object));
  jlong tag = 0;
  if (tags->GetTag(type.get(), &tag) != JVMTI_ERROR_NONE) return 0;
  if (tag != 0) return static_cast<int>(tag);

  const RString name = getClassNameJVMTI(type.get(), "");
  if (name.isEmpty()) return 0;
  const int id = pinText(name);
  tags->SetTag(type.get(), id);
  return id;
}

void clearAllTags(jvmtiEnv* tags) {
  const HeapWalkScope walking;
  tags->IterateOverHeap(JVMTI_HEAP_OBJECT_TAGGED, clearTagCallback, nullptr);
}
