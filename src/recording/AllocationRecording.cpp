#include "recording/AllocationRecording.h"

#include <atomic>

#include "db/RMethod.h"
#include "options/Options.h"
#include "options/RecordingState.h"
#include "platform/Guards.h"
#include "platform/JvmtiUtils.h"
#include "recording/ObjectEnumerator.h"
#include "threads/CountingSupport.h"
#include "threads/CpuTracingPseudoLock.h"
#include "threads/ThreadInfo.h"

namespace {

constexpr int ALLOCATIONS_PER_STATS_LINE = 10000;

int getClassId(jclass type) {
  jlong tag = 0;
  if (ourJVMTI_AllocatorMethod->GetTag(type, &tag) == JVMTI_ERROR_NONE && tag != 0) return static_cast<int>(tag);

  const RString name = getClassNameJVMTI(type, nullptr);
  const LockHolder lock(&ourLock);
  const int classId = RMethod::getPerClassMethod(name);
  ourJVMTI_AllocatorMethod->SetTag(type, classId);
  return classId;
}

int getClassId(JNIEnv* env, jobject object, jclass typeIfKnown) {
  if (typeIfKnown != nullptr) return getClassId(typeIfKnown);
  const LocalRef type(env, env->GetObjectClass(object));
  return getClassId(type.get());
}

void countObject(JNIEnv* env, ThreadInfo& thread, jobject object, jclass objectClass, int line) {
  const int method = thread.nodeTree().getTopMethodIndex(env);
  if (method <= 0) return;

  const AllocationPlace place{method, line, getClassId(env, object, objectClass)};
  int64_t* counter = thread.myAllocationCounters.get(place);
  if (counter == nullptr) {
    const LockHolder lock(&ourLock);
    counter = AllocObjectCounting::getCounterPtr(place.method, place.line, place.classId);
    thread.myAllocationCounters.put(place, counter);
  }
  CountingSupportBase::increment(counter, thread.myTRN);
}

// Every large object, and of a thread's small ones the first and then every n-th.
bool selectForRecording(ThreadInfo& thread, jlong size) {
  if (size >= ourAllocationRecordingSettings.sizeLimit) return true;
  const int recordEach = ourAllocationRecordingSettings.recordEach;
  if (recordEach == 0) return false;

  const int countdown = thread.myAllocCountdown;
  thread.myAllocCountdown = (countdown > 0 ? countdown : recordEach) - 1;
  return countdown <= 0;
}

void logReuseOfStacks(bool isReused) {
  static const bool isEnabled = ourOptions.isDebug("alloc_stats");
  static std::atomic<int64_t> reusedCount = 0;
  static std::atomic<int64_t> totalCount = 0;
  if (!isEnabled) return;

  const int64_t reused = reusedCount += isReused ? 1 : 0;
  if (const int64_t total = ++totalCount; total % ALLOCATIONS_PER_STATS_LINE == 0) {
    Logger::message(concat("alloc_stats: reused ", reused, " of ", total, " (", reused * 100 / total, "%)"));
  }
}

// 0 if the thread has no Java stack.
int findAllocatingNode(JNIEnv* env, ThreadInfo& thread, int& allocLocal, int line) {
  RNodeTree& tree = thread.nodeTree();
  if (&thread == ourVMStartThread) return tree.getVMStartNode();
  if (hasHeapSampling()) return tree.fillCurrentNodeJVMTI_notForTracing_withOwnLine(env);

  logReuseOfStacks(allocLocal > 0);
  if (allocLocal <= 0) allocLocal = tree.fillCurrentNodeJVMTI_notForTracing_noOwnLine(env, nullptr);
  return tree.tryGetOwnLineChildNode(allocLocal, line);
}

// A site is the allocating stack with the class's pseudo method on top.
NodeOrFrame getExactSite(ThreadInfo& thread, int node, int classId) {
  RNodeTree& tree = thread.nodeTree();
  return NodeOrFrame::ofNode(tree.getChildNode(node > 0 ? node : tree.getUnknownAllocatorNode(), classId));
}

NodeOrFrame getSampledSite(const ThreadInfo& thread, int classId) {
  const LockHolder lock(&ourLock);
  int frame = &thread == ourVMStartThread ? RFrameStorage::getVMStartFrame() : thread.mySampledFrame.get();
  if (frame <= 0) frame = RFrameStorage::getUnknownAllocatorFrame();
  return NodeOrFrame::ofFrame(RFrameStorage::getChild(frame, classId));
}

bool isJavaRunning() {
  const jvmtiPhase phase = getJvmPhase();
  return !ourVMDeathCalled && (phase == JVMTI_PHASE_LIVE || phase == JVMTI_PHASE_START);
}

}  // namespace

int zfxInitImpl(JNIEnv* env, jobject object, jclass objectClass, jlong size, int allocLocal, int classId, int line) {
  const AllocationMode mode = allocationMode();
  const bool isCounting = mode == AllocationMode::ObjectCounting;
  // Without the JVM's sampling, instrumented code adds to the counters by itself.
  if (mode == AllocationMode::None || (isCounting && !hasHeapSampling())) return allocLocal;

  ThreadInfo* own = getThreadInfoJVMTI(env, nullptr);
  ThreadInfo& thread = own != nullptr ? *own : *ourUnknownAllocatorThread;
  if (thread.mySkip) return allocLocal;
  if (!isJavaRunning()) return 0;

  const LockHolder sharedRecordLock(thread.isPseudoThread() ? &ourLock : nullptr);
  thread.myCreatedObjectCount += 1;
  notNull(env);
  notNull(object);
  if (isCounting) {
    countObject(env, thread, object, objectClass, line);
    return 0;
  }

  if (size <= 0) CHECK_JVMTI(ourJVMTI->GetObjectSize(object, &size));
  thread.myCreatedObjectSize += size;
  if (!selectForRecording(thread, size)) return allocLocal;

  const LockHolder brake(CpuTracingPseudoLock::lockIfRaised());
  if (classId == 0) classId = getClassId(env, object, objectClass);
  const NodeOrFrame site = mode == AllocationMode::SampledStacks
                               ? getSampledSite(thread, classId)
                               : getExactSite(thread, findAllocatingNode(env, thread, allocLocal, line), classId);
  if (ourObjectEnumerator->createObjectAllocator(object, &thread, site)) thread.addEvent(AllocationEvent{size, site});
  return allocLocal;
}

void JNICALL vm_object_alloc_handler(jvmtiEnv*, JNIEnv* env, jthread, jobject object, jclass, jlong) {
  if (HeapWalkScope::isWalking()) return;
  guardedOrAbort([&] { zfxInitImpl(env, object, nullptr, 0, -1, 0, 0); });
}

void JNICALL HeapSampling::sampledObjectAlloc(jvmtiEnv*, JNIEnv* env, jthread, jobject object, jclass objectClass,
                                              jlong size) {
  if (HeapWalkScope::isWalking()) return;
  guardedOrAbort([&] { zfxInitImpl(env, object, objectClass, size, 0, 0, 0); });
}
