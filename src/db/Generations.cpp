#include "db/Generations.h"

#include "db/DB.h"
#include "db/StringPool.h"
#include "options/AgentState.h"
#include "platform/JavaGlobals.h"
#include "platform/JvmtiReferences.h"
#include "platform/JvmtiUtils.h"
#include "platform/UptimeProvider.h"

namespace {

constexpr int GENERATION_SHIFT = 32;

jlong withGeneration(jlong tag) {
  return tag >> GENERATION_SHIFT != 0 ? tag : tag | jlong{Generations::getCurrentGenerationID()} << GENERATION_SHIFT;
}

jvmtiIterationControl JNICALL tagObjectWithGeneration(jlong, jlong, jlong* tag, void*) noexcept {
  *tag = withGeneration(*tag);
  return JVMTI_ITERATION_CONTINUE;
}

jvmtiIterationControl JNICALL untagUnrecordedObject(jlong, jlong, jlong* tag, void*) noexcept {
  if (static_cast<int>(*tag) <= 0) *tag = 0;
  return JVMTI_ITERATION_CONTINUE;
}

void tagLoadedClasses(JNIEnv* env) {
  for (jclass loaded : LoadedClasses(env)) {
    jlong tag = 0;
    CHECK_JVMTI(ourJVMTI->GetTag(loaded, &tag));
    if (withGeneration(tag) != tag) CHECK_JVMTI(ourJVMTI->SetTag(loaded, withGeneration(tag)));
  }
}

}  // namespace

void Generations::advanceGeneration(const LockHolder& lock, JNIEnv* env, const RString& description) {
  advanceGenerationForWalk(lock, env, description);
  // Should the walk fail, its objects join the next generation.
  iterateOverHeapEither(ourJVMTI, tagObjectWithGeneration, nullptr);
}

void Generations::advanceGenerationForWalk(const LockHolder&, JNIEnv* env, const RString& description) {
  DBTable<GenerationRecord>& generations = requireDB().myGenerationTable;
  // Before the walk, which may tag objects and fail.
  if (ourCurrentGenerationID != 0 || isAttached()) ourHasTaggedProgramObjects = true;
  ourCurrentGenerationID = generations.addRow(
      {.myDescriptionId = StringPool::getStrIDImpl(description), .myUptimeMs = ourUptimeProvider.getUptimeMs()});
  // On IBM JVMs the class objects get a pass of their own, which heap walks may not visit.
  if (ourIsIBM) tagLoadedClasses(env);
}

bool Generations::untagUnrecordedObjects() {
  if (!ourHasTaggedProgramObjects) return false;
  // A walk of tagged objects only revives no scalar-replaced object, so it needs no HeapWalkScope.
  ourJVMTI->IterateOverHeap(JVMTI_HEAP_OBJECT_TAGGED, untagUnrecordedObject, nullptr);
  return true;
}
