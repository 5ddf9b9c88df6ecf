#include "snapshot/HeapDumpState.h"

#include "db/StringPool.h"
#include "foundation/Logger.h"
#include "snapshot/ObjectTags.h"

RootKindNames::RootKindNames()
    : jniGlobal(StringPool::getStrIDImpl("JVMTI_HEAP_ROOT_JNI_GLOBAL")),
      systemClass(StringPool::getStrIDImpl("JVMTI_HEAP_ROOT_SYSTEM_CLASS")),
      monitor(StringPool::getStrIDImpl("JVMTI_HEAP_ROOT_MONITOR")),
      thread(StringPool::getStrIDImpl("JVMTI_HEAP_ROOT_THREAD")),
      other(StringPool::getStrIDImpl("JVMTI_HEAP_ROOT_OTHER")),
      jniLocal(StringPool::getStrIDImpl("JVMTI_HEAP_ROOT_JNI_LOCAL")),
      stackLocal(StringPool::getStrIDImpl("JVMTI_HEAP_ROOT_STACK_LOCAL")) {}

void HeapDumpState::setObjectCount(int count) {
  const size_t entries = static_cast<size_t>(count) + 1;
  myArrayLengths = allocateRaw<int>(entries, Fill::Zero);
  myBlockPositions = allocateRaw<int64_t>(entries, Fill::Zero);
  const size_t words = BitSpan::wordsFor(count) + 1;  // with room for the index 0
  myWrittenWords = allocateRaw<int>(words, Fill::Zero);
  myWritten = BitSpan({myWrittenWords.get(), words});
  myObjectCount = count;
}

int HeapDumpState::indexOf(jlong tag) const {
  const int index = getObjectIndex(tag);
  return index > 0 && index <= myObjectCount ? index : 0;
}

int HeapDumpState::writtenIndexOf(jlong tag) const {
  const int index = indexOf(tag);
  return myWritten.contains(index) ? index : 0;
}

_ClassInfo* HeapDumpState::getClassInfoByTag(jlong classTag, int callSite) {
  if (classTag == 0) Logger::error(concat("class_tag=0 at ", callSite));
  if (const auto* info = classes.find(classTag)) return info->get();
  Logger::message(concat("warning: unknown class tag ", classTag, "; line=", callSite));
  return nullptr;
}
