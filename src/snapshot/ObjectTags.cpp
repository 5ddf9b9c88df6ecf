#include "snapshot/ObjectTags.h"

#include <climits>

#include "db/Generations.h"
#include "foundation/Logger.h"
#include "platform/JvmtiUtils.h"

jlong get_tag_impl(jobject object, const char* file, int line) {
  jlong tag = 0;
  check_JVMTI_error_impl(ourJVMTI->GetTag(object, &tag), file, line);
  return tag;
}

int getObjectIndex(jlong tag) {
  const int pureTag = getPureTag(tag);
  return pureTag <= 0 ? -pureTag : 0;
}

jlong updateTag(jlong tag, int* lastIndex) {
  if (*lastIndex == INT_MAX) Logger::error("too many objects for a heap dump");
  const int index = ++*lastIndex;

  const int generation = getGeneration(tag) != 0 ? getGeneration(tag) : Generations::getCurrentGenerationID();
  return jlong{generation} << 32 | static_cast<uint32_t>(-index);
}

RecordedObjectInfo retrieveJavaObjectInfo(jlong) {
  return {};
}
