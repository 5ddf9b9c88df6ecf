/*
 * Has the JVM report the GC roots and writes a sub-record for those whose object has an index in
 * the dump. The JVM calls one callback for roots outside the stacks and another for stack and JNI
 * locals; both look up names, threads and frames in the shared, read-only HeapDumpState and end in
 * the same write method. The walk runs synchronously, so the state and the writer need to last
 * only for the call.
 */
#include "snapshot/RootRecords.h"

#include <algorithm>

#include "platform/SnapshotWriter.h"
#include "snapshot/HeapDumpState.h"
#include "snapshot/HeapWalk.h"

namespace {

// A zero field means that there is nothing to tell. The heap root callback fills the first three
// by position, so their order matters.
struct Root {
  int object = 0;
  int kindNameId = 0;
  int trn = 0;
  int threadObject = 0;
  int frame = 0;
  int localNameId = 0;
};

// 0 if the stack is not that deep.
int getFrameAtDepth(int top, int depth) {
  // Depth 0 is the top frame itself, depth 2 the parent of its parent. The walk ends early at a
  // parent of 0 or less, and a negative one is turned into 0.
  int frame = top;
  for (; depth > 0 && frame > 0; depth--) frame = RFrameStorage::getParent(frame);
  return std::max(frame, 0);
}

void warnOfImproperKind(const char* callback, int kind) {
  Logger::message(concat("warning: ", callback, ": JVM passed improper root kind: ", kind));
}

class RootWalk : public HeapWalk {
 public:
  RootWalk(const HeapDumpState& state, SnapshotWriter& writer) : myState(state), myWriter(writer) {}

  // Without a callback for references between objects, the JVM stops after the roots.
  void run() {
    const HeapWalkScope walking;
    check(ourJVMTI->IterateOverReachableObjects(callback<&RootWalk::heap_root_callback_new>,
                                                callback<&RootWalk::stack_reference_callback_new>, nullptr, this));
  }

 private:
  jvmtiIterationControl heap_root_callback_new(jvmtiHeapRootKind kind, jlong, jlong, jlong* tag) {
    const int object = myState.writtenIndexOf(*tag);
    // The kind is looked up only for an object that is written, so an improper kind on any other
    // object brings no warning.
    const int kindNameId = object != 0 ? getKindNameId(kind) : 0;
    // A root of this kind is the thread object itself, so its own tag finds the thread.
    const int trn = kind == JVMTI_HEAP_ROOT_THREAD ? myState.threads.get(*tag).trn : 0;
    if (kindNameId != 0) write({object, kindNameId, trn});
    // JVMTI_ITERATION_IGNORE does not end the walk: it only keeps the JVM from following this
    // object's references.
    return myState.isHalfBuiltVirtualThread(*tag) ? JVMTI_ITERATION_IGNORE : JVMTI_ITERATION_CONTINUE;
  }

  jvmtiIterationControl stack_reference_callback_new(jvmtiHeapRootKind kind, jlong, jlong, jlong* tag, jlong threadTag,
                                                     jint depth, jmethodID method, jint slot) {
    const int object = myState.writtenIndexOf(*tag);
    if (object == 0) return JVMTI_ITERATION_CONTINUE;
    if (kind != JVMTI_HEAP_ROOT_STACK_LOCAL && kind != JVMTI_HEAP_ROOT_JNI_LOCAL) {
      warnOfImproperKind("stack_reference_callback_new", kind);
      return JVMTI_ITERATION_CONTINUE;
    }

    const ThreadAndFrame thread = myState.threads.get(threadTag);
    write({
        .object = object,
        .kindNameId = kind == JVMTI_HEAP_ROOT_JNI_LOCAL ? myState.rootKinds.jniLocal : myState.rootKinds.stackLocal,
        .trn = thread.trn,
        .threadObject = myState.writtenIndexOf(threadTag),
        .frame = getFrameAtDepth(thread.frame, depth),
        .localNameId = getLocalNameId(method, slot),
    });
    return myState.isHalfBuiltVirtualThread(*tag) ? JVMTI_ITERATION_IGNORE : JVMTI_ITERATION_CONTINUE;
  }

  // 0 for a kind that this callback does not write.
  int getKindNameId(int kind) const {
    switch (kind) {
      case JVMTI_HEAP_ROOT_JNI_GLOBAL:
        return myState.rootKinds.jniGlobal;
      case JVMTI_HEAP_ROOT_SYSTEM_CLASS:
        return myState.rootKinds.systemClass;
      case JVMTI_HEAP_ROOT_MONITOR:
        return myState.rootKinds.monitor;
      case JVMTI_HEAP_ROOT_THREAD:
        return myState.rootKinds.thread;
      case JVMTI_HEAP_ROOT_OTHER:
        return myState.rootKinds.other;
      // Proper kinds, but the stack callback writes them, with their frame; hence no warning.
      case JVMTI_HEAP_ROOT_STACK_LOCAL:
      case JVMTI_HEAP_ROOT_JNI_LOCAL:
        return 0;
      default:
        warnOfImproperKind("heap_root_callback_new", kind);
        return 0;
    }
  }

  int getLocalNameId(jmethodID method, int slot) const {
    const RVector<StackLocal>* locals = myState.methodLocals.find(method);
    // An unknown method or slot costs only the local's name; the root is still written.
    if (locals == nullptr) return 0;
    const StackLocal* local = std::ranges::find(*locals, slot, &StackLocal::slot);
    return local != locals->end() ? local->nameId : 0;
  }

  void write(const Root& root) {
    // Must match the writes below: a tag byte, two object ids and four ints, so 25 bytes if an id
    // took 4. Room is asked for once, before the first byte, so a new field has to be counted here
    // too.
    constexpr int SUB_RECORD_SIZE = 1 + 2 * OBJECT_ID_SIZE + 4 * sizeof(int32_t);
    myWriter.ensureRecordRoom(SUB_RECORD_SIZE);
    myWriter.writeByte(HEAP_ROOT);
    myWriter.writeOID(root.object);
    myWriter.writeInt(root.kindNameId);
    myWriter.writeInt(root.trn);
    myWriter.writeOID(root.threadObject);
    myWriter.writeInt(root.frame);
    myWriter.writeInt(root.localNameId);
  }

  const HeapDumpState& myState;
  SnapshotWriter& myWriter;
};

}  // namespace

void writeRoots(const HeapDumpState& state, SnapshotWriter& writer) {
  RootWalk(state, writer).run();
}
