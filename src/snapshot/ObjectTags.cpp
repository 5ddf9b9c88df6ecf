/*
 * Reads and renews the tags that tie objects to their heap dump indexes, and fetches what was
 * recorded behind a tag. The sign of the pure tag picks the path: a positive one goes through the
 * object enumerator, the others need no lookup.
 */
#include "snapshot/ObjectTags.h"

#include <climits>

#include "db/Generations.h"
#include "foundation/Logger.h"
#include "platform/JvmtiUtils.h"
#include "recording/ObjectEnumerator.h"
#include "threads/ThreadInfo.h"

namespace {

JavaObjectInfo getRecord(int pureTag) {
  JavaObjectInfo record;
  ourObjectEnumerator->getJavaObjectInfo(pureTag, &record);
  return record;
}

}  // namespace

jlong get_tag_impl(jobject object, const char* file, int line) {
  jlong tag = 0;
  check_JVMTI_error_impl(ourJVMTI->GetTag(object, &tag), file, line);
  return tag;
}

int getObjectIndex(jlong tag) {
  const int pureTag = getPureTag(tag);
  return pureTag <= 0 ? -pureTag : getRecord(pureTag).myObjectIndex;
}

jlong updateTag(jlong tag, int* lastIndex) {
  // Tested before the increment, since adding 1 to INT_MAX would overflow.
  if (*lastIndex == INT_MAX) Logger::error("too many objects for a heap dump");
  const int index = ++*lastIndex;

  int pureTag = getPureTag(tag);
  if (pureTag > 0) {
    ourObjectEnumerator->setObjectIndex(pureTag, index);
  } else {
    pureTag = -index;
  }
  const int generation = getGeneration(tag) != 0 ? getGeneration(tag) : Generations::getCurrentGenerationID();
  // The cast keeps a negative pure tag out of the generation: generation 3 with index 5 gives the
  // halves 3 and 0xFFFFFFFB, while a plain -5 would widen and set every high bit.
  return jlong{generation} << 32 | static_cast<uint32_t>(pureTag);
}

RecordedObjectInfo retrieveJavaObjectInfo(jlong tag) {
  if (getPureTag(tag) <= 0) return {};
  const JavaObjectInfo record = getRecord(getPureTag(tag));
  const NodeOrFrame site = record.mySite;
  if (site.value == 0) return {.objectId = record.myObjectID};

  // The end of a thread turns its nodes into frames, so a node's thread is still there.
  const int frame =
      site.isFrame() ? site.frame() : notNull(ThreadInfo::ourTRN2ThreadInfo.get(record.myTRN))->getFrame(site);
  return {record.myObjectID, record.myTRN, frame, record.myAllocationTimeMs};
}
