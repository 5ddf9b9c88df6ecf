#include "classfile/StackMapFrame.h"

#include <cstdlib>

#include "classfile/ClassFile.h"

namespace {

// The frame types. The first two ranges hold the offset delta; around SAME_EXTENDED lie the chop and append frames.
constexpr int MAX_SHORT_DELTA = 63;
constexpr int SAME_LOCALS_1_STACK_ITEM = 64;
constexpr int FIRST_RESERVED = 128;
constexpr int SAME_LOCALS_1_STACK_ITEM_EXTENDED = 247;
constexpr int SAME_EXTENDED = 251;
constexpr int MAX_CHOP_OR_APPEND = 3;
constexpr int FULL = 255;

void readTypes(DataInput& in, int count, int thisClassIndex, VerificationTypes& out) {
  for (int i = 0; i < count; i++) out.push(VerificationType(in, thisClassIndex));
}

void writeTypes(std::span<const VerificationType> types, DataOutput& out) {
  for (const VerificationType type : types) type.writeTo(out);
}

void writeLongHeader(int frameType, int delta, DataOutput& out) {
  out.writeUnsignedByte(frameType);
  out.writeUnsignedShort(checkedU2(delta));
}

}  // namespace

StackMapFrame::StackMapFrame(ClassFile& classFile, const MethodInfo& method) : offset(-1) {
  if (!method.isStatic()) {
    const bool isUninitialized = method.isConstructor() && classFile.getSignature() != "java/lang/Object";
    locals.push(VerificationType(isUninitialized ? VerificationTag::UninitializedThis : VerificationTag::Object,
                                 classFile.getThisClass()));
  }
  for (const RString& type : method.getParameterTypes()) locals.push(VerificationType(type, classFile));
}

StackMapFrame::StackMapFrame(const StackMapFrame& previous, int offset, VerificationType stackItem,
                             int initializedAfter)
    : offset(offset), locals(previous.locals) {
  initializeThis(initializedAfter);
  if (!stackItem.isTop()) stack.push(stackItem);
}

StackMapFrame::StackMapFrame(const StackMapFrame& previous, DataInput& in, int thisClassIndex) {
  const int frameType = in.readUnsignedByte();
  const bool isShort = frameType < FIRST_RESERVED;
  R_ASSERT(isShort || frameType >= SAME_LOCALS_1_STACK_ITEM_EXTENDED);
  offset = checkedU2(previous.offset + 1 + (isShort ? frameType & MAX_SHORT_DELTA : in.readUnsignedShort()));

  if (frameType == FULL) {
    readTypes(in, in.readUnsignedShort(), thisClassIndex, locals);
    readTypes(in, in.readUnsignedShort(), thisClassIndex, stack);
    return;
  }
  locals = previous.locals;
  if (frameType >= SAME_EXTENDED) {
    readTypes(in, frameType - SAME_EXTENDED, thisClassIndex, locals);
  } else if (frameType > SAME_LOCALS_1_STACK_ITEM_EXTENDED) {
    for (int i = frameType; i < SAME_EXTENDED; i++) locals.pop();
  } else if (frameType >= SAME_LOCALS_1_STACK_ITEM) {
    readTypes(in, 1, thisClassIndex, stack);
  }
}

void StackMapFrame::writeTo(const StackMapFrame& previous, DataOutput& out) const {
  const int delta = offset - previous.offset - 1;
  R_ASSERT(delta >= 0);
  const int added = VerificationType::compare(locals, previous.locals);

  if (added == 0 && stack.size() <= 1 && delta <= MAX_SHORT_DELTA) {
    out.writeUnsignedByte(stack.isEmpty() ? delta : SAME_LOCALS_1_STACK_ITEM + delta);
  } else if (added == 0 && stack.size() == 1) {
    writeLongHeader(SAME_LOCALS_1_STACK_ITEM_EXTENDED, delta, out);
  } else if (std::abs(added) <= MAX_CHOP_OR_APPEND && stack.isEmpty()) {
    writeLongHeader(SAME_EXTENDED + added, delta, out);
    writeTypes(std::span(locals).last(std::max(added, 0)), out);
  } else {
    writeLongHeader(FULL, delta, out);
    out.writeUnsignedShort(checkedU2(locals.size()));
    writeTypes(locals, out);
    out.writeUnsignedShort(checkedU2(stack.size()));
  }
  writeTypes(stack, out);
}

void StackMapFrame::initializeThis(int initializedAfter) {
  if (initializedAfter == NEVER || offset <= initializedAfter) return;
  for (VerificationType& type : locals) {
    if (type.getTag() == VerificationTag::UninitializedThis) {
      type = VerificationType(VerificationTag::Object, type.getData());
    }
  }
}

void StackMapFrame::cleanUpLocals() {
  while (!locals.isEmpty() && locals.peek().isTop()) locals.pop();
}

void StackMapFrame::addLocalVariables(const VerificationTypes& variables, int endSlot) {
  const int gap = endSlot - countSlots(variables) - countSlots(locals);
  locals.resize(locals.size() + std::max(gap, 0));
  locals.append(variables);
  cleanUpLocals();
}
