#pragma once

#include <jvmti.h>

#include "db/CodePointStorage.h"
#include "db/DB.h"
#include "foundation/RMap.h"
#include "foundation/RString.h"
#include "foundation/RVector.h"

// The pseudo method "<<own>>", registered with the database.
inline int ownLineNumberMethod = 0;

// A named local variable of a method.
struct StackLocal {
  // Needs ourLock. The name is not pinned.
  StackLocal(int slot, const char* name);

  int slot;
  int nameId;
};

using StackLocalsByMethod = RMap<jmethodID, RVector<StackLocal>>;

// Every call stack ever recorded, as one tree in the frame table, so that one int stands for a whole stack. Frame 0 is
// the root, and frames are never removed. A frame's key is a code point: its method, and the line *in the caller* from
// which that was called. The line that the top method is executing is one more child, of ownLineNumberMethod.
//
// Everything here needs ourLock.
class RFrameStorage {
 public:
  // The child is made if it is missing.
  static int getChild(int parent, int key);
  static int getChild(int parent, int method, int callerLine) {
    return getChild(parent, CodePointStorage::getCodePoint(method, callerLine));
  }

  // The root has parent -1 and method 0.
  static int getParent(int frame) { return getRow(frame).myParent; }
  static int getMethod(int frame) { return CodePointStorage::decode(getRow(frame).myKey).method; }
  static const FrameRecord& getRow(int frame) { return *ourFrameTable->getRecordPtr(frame, true); }

  // Whether the frame's method is also among its callers.
  static bool isRecursive(int frame);

  // Texts for the log.
  static RString getMethodDescription(int method);
  static RString getMethodDescriptionByFrame(int frame);
  static RString getStackTraceByFrame(int frame);

  // The index in the method table, at least 1. What the JVM does not tell about the method becomes "<unknown>".
  static int getMethodById(JNIEnv* env, jmethodID id);
  // 0 if unknown.
  static int getLineNumber(jmethodID id, jlocation location);

  // The frame of a stack, 0 for an empty one. Leaves out the agent's callbacks, and ends in the line being executed.
  static int fillCurrentFrameJVMTIForSampling(JNIEnv* env, const jvmtiStackInfo& stack);
  // The same with exactly one frame per JVM frame. Adds the local variables of the stack's methods to `locals`.
  static int fillCurrentFrameJVMTIForRoots(JNIEnv* env, const jvmtiStackInfo& stack, StackLocalsByMethod* locals);

  // Where objects without a real stack are charged. Made on first use.
  static int getVMStartFrame();
  static int getUnknownAllocatorFrame();

  static constexpr const char* VM_START_METHOD_NAME = "<Objects allocated during JVM startup>";
  static constexpr const char* UNKNOWN_ALLOCATOR_METHOD_NAME = "<Stack trace could not be retrieved>";

 private:
  static int ourVMStartFrame;
  static int ourUnknownAllocatorFrame;
};

// The name of a generated lambda class without the suffix that differs from run to run; any other name unchanged.
RString withoutLambdaSuffix(const RString& className);
