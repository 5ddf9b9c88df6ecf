#pragma once

#include "classfile/VerificationType.h"

class MethodInfo;

// The types of the local variables and of the operand stack at one offset.
struct StackMapFrame {
  // For `initializedAfter` where the method is no constructor.
  static constexpr int NEVER = -1;

  // The implicit frame at the start of a method. Its offset is -1.
  StackMapFrame(ClassFile& classFile, const MethodInfo& method);

  // A frame with the locals of `previous`, and with a stack that holds `stackItem`, or nothing if that is Top.
  // See initializeThis() for `initializedAfter`.
  StackMapFrame(const StackMapFrame& previous, int offset, VerificationType stackItem, int initializedAfter);

  // Decodes the StackMapTable entry that follows `previous`.
  StackMapFrame(const StackMapFrame& previous, DataInput& in, int thisClassIndex);

  // Encodes this frame in its shortest form. Its offset must be the higher one.
  void writeTo(const StackMapFrame& previous, DataOutput& out) const;

  // Turns UninitializedThis into the class's own type if this frame's offset is greater than `initializedAfter`,
  // which is therefore the offset of the constructor's super() or this() instruction, and not that of its end.
  void initializeThis(int initializedAfter);

  // Drops trailing Top entries.
  void cleanUpLocals();

  // Appends variables whose last slot is `endSlot` - 1, and fills the gap before them with Top.
  void addLocalVariables(const VerificationTypes& variables, int endSlot);

  int offset;
  VerificationTypes locals;
  VerificationTypes stack;  // bottom first
};
