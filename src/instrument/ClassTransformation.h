#pragma once

#include "classfile/ClassFile.h"
#include "probes/ProbeDescriptor.h"

// What is to be done to a class.
struct TransformationRequest {
  const RString& className;  // internal form
  const RString& dottedName;
  const ProbeDescriptor* inactiveProbe;  // not null if this is the class of a probe that is switched off
  bool wrapNatives;
  bool withTracingAndAllocation;
  bool isBootClass;  // its woven code may call the agent's classes directly; see WovenCalls
};

enum class TransformationResult {
  Unchanged,
  Changed,
  TooLarge,             // it has outgrown the class-file format
  TooLargeWithTracing,  // likewise, but with its probes alone it fits
};

// Applies all changes to one parsed class, in their order. Needs ourLock.
//
// The methods that it changes are marked in the method table. If the class turns out too large, or anything throws, the
// JVM keeps the original, and those marks are taken back.
class ClassTransformation {
 public:
  ClassTransformation(const TransformationRequest& request, ClassFile& classFile)
      : myRequest(request), myClass(classFile) {}

  TransformationResult run();

  // For the steps that lie between run() and the JVM.
  template <typename Steps>
  void undoMarksOnFailure(Steps steps) {
    try {
      steps();
    } catch (...) {
      clearMethodMarks();
      throw;
    }
  }

 private:
  void applyChanges();
  bool weaveProbes();
  bool poolFits() const { return myClass.getConstantPool().size() <= MAX_U2; }
  void clearMethodMarks();

  const TransformationRequest& myRequest;
  ClassFile& myClass;
  bool myIsChanged = false;
  bool myIsTooLarge = false;
  bool myFitsWithProbesAlone = false;
};
