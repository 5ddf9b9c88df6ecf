#include "snapshot/HeapDump.h"

#include "foundation/Logger.h"
#include "platform/ExitGate.h"
#include "platform/JvmtiReferences.h"
#include "platform/SnapshotWriter.h"
#include "snapshot/FileMemoryMapper.h"
#include "snapshot/HeapRecords.h"
#include "snapshot/HeapValues.h"
#include "snapshot/ObjectNumbering.h"
#include "snapshot/ObjectTags.h"
#include "snapshot/RootRecords.h"
#include "snapshot/SnapshotFormat.h"
#include "threads/ThreadInfo.h"

namespace {

constexpr int MAX_FRAMES_PER_THREAD = 10000;

constexpr const char* MAPPING_FAILED =
    "cannot map the snapshot file to memory.\n"
    "The snapshot directory possibly belongs to a file system which does not support file mapping.\n"
    "See the Help on how to customize the snapshot directory.";

}  // namespace

HeapDump::HeapDump(const LockHolder&, JNIEnv* env, Progress& progress)
    : myEnv(env), myProgress(progress), myState(progress) {}

void HeapDump::writeRecords(SnapshotWriter& writer) {
  Logger::messageWithStats("WSN: starting heap...");
  // Readers charge objects without an allocation stack to these.
  RFrameStorage::getVMStartFrame();
  RFrameStorage::getUnknownAllocatorFrame();

  surveyHeap(writer);
  writeClassNames(myState, writer);
  writeSegments(writer);
  writer.writeRecordHead(RECORD_HEAP_END, 0);
}

void HeapDump::surveyHeap(SnapshotWriter& writer) {
  ObjectNumbering numbering(myEnv);
  numbering.numberHeap(myProgress);
  captureThreadStacks();
  myProgress.updateProgress(19);
  numbering.collectClasses(myState.classes);
  myState.halfBuiltVirtualThreads = numbering.findHalfBuiltVirtualThreads();

  myState.setObjectCount(numbering.count());
  writer.writeOidCount(numbering.count());
  Logger::messageWithStats(concat("WSN: tagCount=", numbering.count()));
  myProgress.updateProgress(20);

  myProgress.updateProgress(22);
  myProgress.updateProgress(23);
}

// Without the stacks the dump goes on; its stack roots then have no thread and no frame.
void HeapDump::captureThreadStacks() {
  LocalFrame frame(myEnv);
  JvmtiMemory<jvmtiStackInfo> stacks;
  jint count = 0;
  const ExitGate::Passage passage;
  if (ourJVMTI->GetAllStackTraces(MAX_FRAMES_PER_THREAD, stacks.out(), &count) != JVMTI_ERROR_NONE) return;
  frame.reserve(count);

  for (const jvmtiStackInfo& stack : stacks.first(count)) {
    const ThreadInfo* thread = getThreadInfoJVMTI(myEnv, stack.thread);
    const jlong tag = get_tag_impl(stack.thread);
    if (thread == nullptr || tag == 0) continue;
    const int top = RFrameStorage::fillCurrentFrameJVMTIForRoots(myEnv, stack, &myState.methodLocals);
    myState.threads.put(tag, {thread->myTRN, top});
  }
}

void HeapDump::writeSegments(SnapshotWriter& writer) {
  writer.beginTag(RECORD_HEAP_SEGMENT);
  myPlaceholdersStart = writer.filePosition();
  Logger::messageWithStats("WSN: heap segment...");

  writeClassDumps(myState, writer);
  Logger::messageWithStats("WSN: classes dumped");

  myState.progress.beginPass(25, 50, myState.objectCount());
  writeObjects(myState, writer);
  Logger::messageWithStats("WSN: O+OA+PA done");
  myPlaceholdersEnd = writer.filePosition();
  myProgress.updateProgress(50);

  writeRoots(myState, writer);
  writer.endTag();
}

RString HeapDump::fillPlaceholders(int fd, const RString& fileName) {
  FileMemoryMapper mapper(fd, fileName, myPlaceholdersStart, myPlaceholdersEnd);
  if (!mapper.isOpened()) return concat("Cannot map file: ", fileName);

  Logger::messageWithStats("WSN: map 1...");
  myState.progress.beginPass(52, 95, myState.referenceCountEstimation);
  fillDeferredFields(myState, mapper);
  Logger::messageWithStats("WSN: map 2...");
  fillReferences(myState, mapper);
  myProgress.updateProgress(98);

  mapper.close();
  return mapper.hasFailed() ? MAPPING_FAILED : "";
}

RString HeapDump::appendClassLinks(int fd) {
  Logger::messageWithStats("WSN: appending...");
  SnapshotWriter writer(fd, ByteOrder::Big);
  writer.seekToEnd();
  writeClassLinks(myState, writer);
  writer.flush();
  Logger::messageWithStats("WSN: appending done");
  return writer.firstError();
}
