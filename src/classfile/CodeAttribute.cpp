#include "classfile/CodeAttribute.h"

#include "classfile/ClassFile.h"
#include "classfile/Instructions.h"
#include "foundation/Immortal.h"

namespace {

// max_stack, max_locals, code_length and the two counts.
constexpr int FIXED_LENGTH = 12;

// Checks offsets against the instructions of a method.
class OffsetChecker {
 public:
  explicit OffsetChecker(ByteSpan code) : myIsStart(static_cast<int>(code.size())) {
    for (const Instruction& instruction : Instructions(code)) myIsStart[instruction.pc()] = true;
  }

  void instruction(const char* what, int64_t pc) const {
    require(pc >= 0 && pc < myIsStart.size() && myIsStart[static_cast<int>(pc)], what, pc);
  }

  void instructionOrEnd(const char* what, int pc) const {
    if (pc != myIsStart.size()) instruction(what, pc);
  }

  // The JVM lets debugging information point into the middle of an instruction.
  void withinCode(const char* what, int pc) const { require(pc <= myIsStart.size(), what, pc); }

  void frame(const StackMapFrame& frame) const {
    instruction("frame", frame.offset);
    for (const VerificationTypes* types : {&frame.locals, &frame.stack}) {
      for (const VerificationType type : *types) {
        if (type.getTag() == VerificationTag::Uninitialized) instruction("frame", type.getData());
      }
    }
  }

 private:
  static void require(bool isValid, const char* what, int64_t pc) {
    if (!isValid) Logger::error(concat("invalid ", what, " offset: ", pc));
  }

  RPresizedVector<bool> myIsStart;
};

}  // namespace

CodeAttribute::CodeAttribute(const ConstantPool& pool, int nameIndex)
    : AttributeInfo(KIND, nameIndex, 0), myPool(pool) {
  myCode.push(static_cast<unsigned char>(Opcode::Return));
  updateLength();
}

CodeAttribute::CodeAttribute(DataInput& in, const ConstantPool& pool, int nameIndex, int length)
    : AttributeInfo(KIND, nameIndex, length),
      myPool(pool),
      myMaxStack(in.readUnsignedShort()),
      myMaxLocals(in.readUnsignedShort()) {
  const int codeLength = in.readInt();
  R_ASSERT(codeLength >= 1 && codeLength <= MAX_U2);
  myCode.append(in.readBytes(codeLength));
  myHandlers = ExceptionTable(in);
  myAttributes = AttributeList(in, pool, AttributeOwner::Code);
}

void CodeAttribute::writeTo(DataOutput& out) const {
  out.writeUnsignedShort(myMaxStack);
  out.writeUnsignedShort(myMaxLocals);
  out.writeInt(myCode.size());
  writeBytes(out, myCode);
  myHandlers.writeTo(out);
  myAttributes.writeTo(out);
}

void CodeAttribute::updateLength() {
  int64_t length = FIXED_LENGTH + myCode.size() + int64_t{ExceptionTable::ELEMENT_LENGTH} * myHandlers.size();
  for (const auto& attribute : myAttributes) length += int64_t{HEADER_LENGTH} + attribute->getAttributeLength();
  R_ASSERT(length <= INT_MAX);
  setAttributeLength(static_cast<int>(length));
}

void CodeAttribute::validateOffsets() {
  const OffsetChecker check(myCode);
  for (const Instruction& instruction : Instructions(myCode)) {
    for (int i = 0; i < instruction.jumpCount(); i++) {
      check.instruction("branch", int64_t{instruction.pc()} + instruction.jump(i).distance);
    }
  }
  for (const ExceptionTableElement& element : myHandlers) {
    check.instruction("handler", element.startPc);
    check.instructionOrEnd("handler", element.endPc);
    check.instruction("handler", element.handlerPc);
  }
  myAttributes.forEach<LineNumberTableAttribute>([&](const LineNumberTableAttribute& table) {
    for (const auto& entry : table.getLineNumbers()) check.withinCode("line", entry.startPc);
  });
  forEachVariableTable([&](const VariableTable& table) {
    for (const LocalVariable& variable : table.getLocalVariables()) {
      check.withinCode("variable", variable.getStartPc() + variable.getLength());
    }
  });
  for (int i = 1; myFrames && i < myFrames->size(); i++) check.frame((*myFrames)[i]);
  myOffsetsWereValidated = true;
}

void CodeAttribute::setCode(ByteSpan code) {
  R_ASSERT(!code.empty() && code.size() <= MAX_U2);
  if (!myOffsetsWereValidated) validateOffsets();
  decltype(myCode) copy;  // `code` may be a part of the present one
  copy.append(code);
  myCode = std::move(copy);
  updateLength();
}

void CodeAttribute::relocate(const Relocation& relocation) {
  myHandlers.relocate(relocation);
  myAttributes.forEach<LineNumberTableAttribute>([&](auto& table) { table.shiftLineNumbers(relocation); });
  forEachVariableTable([&](VariableTable& table) { table.patchLocalVariables(relocation); });
  if (myFrames) myFrames->relocate(relocation);
}

void CodeAttribute::resetForEmptyMethodBody(int maxLocals, int maxStack) {
  myMaxLocals = checkedU2(maxLocals);
  myMaxStack = checkedU2(maxStack);
  myHandlers = ExceptionTable();
  myAppliedVariables.clear();
  if (myFrames) myFrames->keepOnlyInitialFrame();
  for (const std::string_view name : {LineNumberTableAttribute::NAME, StackMapTableAttribute::NAME,
                                      LocalVariableTableAttribute::NAME, LocalVariableTypeTableAttribute::NAME}) {
    removeAttributes(name);
  }
}

bool CodeAttribute::hasRoomFor(int stackWords, int localSlots) const {
  return stackWords <= MAX_U2 - myMaxStack && localSlots <= MAX_U2 - myMaxLocals;
}

void CodeAttribute::incMaxStackCount(int count) {
  R_ASSERT(count >= 0);
  myMaxStack = checkedU2(int64_t{myMaxStack} + count);
}

void CodeAttribute::incMaxLocalsCount(int count) {
  R_ASSERT(count >= 0);
  myMaxLocals = checkedU2(int64_t{myMaxLocals} + count);
}

void CodeAttribute::ensureStackCapacity(int depth) {
  myMaxStack = checkedU2(std::max(myMaxStack, depth));
}

int CodeAttribute::getCorrectExceptionHandlerIndex(int pc) const {
  int nearestEnd = getCodeLength();
  for (const ExceptionTableElement& element : myHandlers) {
    if (element.startPc < pc && pc < element.endPc) nearestEnd = std::min(nearestEnd, element.endPc);
  }
  return nearestEnd;
}

void CodeAttribute::addExceptionHandler(int start, int end, int handler, VerificationType caught) {
  myHandlers.add(ExceptionTableElement(start, end, handler));
  updateLength();
  if (myFrames) myFrames->addHandlerFrame(handler, caught);
}

void CodeAttribute::leaveUnprotected(std::span<const PcRange> parts) {
  myHandlers.leaveUnprotected(parts);
  updateLength();
}

void CodeAttribute::addOutermostExceptionHandler(int start, int end, int handler, VerificationType caught) {
  myHandlers.append(ExceptionTableElement(start, end, handler));
  updateLength();
  if (myFrames) myFrames->addHandlerFrame(handler, caught);
}

const LineNumberTableAttribute* CodeAttribute::getLineNumberTable() const {
  return myAttributes.find<LineNumberTableAttribute>();
}

const LocalVariableTableAttribute* CodeAttribute::getLocalVariableTable() const {
  return myAttributes.find<LocalVariableTableAttribute>();
}

const LocalVariableTypeTableAttribute* CodeAttribute::getLocalVariableTypeTable() const {
  return myAttributes.find<LocalVariableTypeTableAttribute>();
}

void CodeAttribute::removeAttributes(std::string_view name) {
  myAttributes.removeAll(name, myPool);
  updateLength();
}

int CodeAttribute::addLocalVariableToTable(VerificationType type, bool typed) {
  const int slot = myMaxLocals;
  incMaxLocalsCount(type.getSlotCount());
  if (typed) {
    myAddedVariables.push(type);
  } else {
    myAddedVariables.resize(myAddedVariables.size() + type.getSlotCount());
  }
  return slot;
}

void CodeAttribute::applyAddedVariables(int pc) {
  if (myFrames && !myAddedVariables.isEmpty()) myFrames->addLocalVariables(myAddedVariables, myMaxLocals, pc);
  myAppliedVariables.append(myAddedVariables);
  myAddedVariables.clear();
}

void CodeAttribute::rollbackAddedVariables() {
  myMaxLocals = std::max(myMaxLocals - countSlots(myAddedVariables), 0);
  myAddedVariables.clear();
}

void CodeAttribute::parseStackMapTable(ClassFile& classFile, const MethodInfo& method) {
  if (classFile.getMajorVersion() < VERSION_WITH_FRAMES) return;
  R_ASSERT(myFrames == nullptr);
  myFrames = std::make_unique<FrameList>(classFile, method);
  myStackMapTableNameIndex = classFile.findOrCreateUtf8(StackMapTableAttribute::NAME);
  if (const auto* table = myAttributes.find<StackMapTableAttribute>()) {
    table->parse(*myFrames, classFile.getThisClass());
    removeAttributes(StackMapTableAttribute::NAME);
  }
}

bool CodeAttribute::addStackMapTableAttributeBeforeWrite() {
  if (!myFrames || myFrames->size() < 2) return false;
  ByteVector bytes(256);
  DataOutput out(bytes);
  myFrames->writeTo(out);
  DataInput in(bytes);
  myAttributes.add(std::make_unique<StackMapTableAttribute>(in, myStackMapTableNameIndex, bytes.size()));
  updateLength();
  return true;
}

void CodeAttribute::setKeptLocals(std::span<const int> positions) {
  if (myFrames) myFrames->setKeptLocals(positions);
}

void CodeAttribute::addStackMapFrames(std::span<const BranchTarget> targets, VerificationType stackItem,
                                      int initializedAfter, bool maskLocals) {
  if (myFrames) myFrames->addBranchFrames(targets, stackItem, initializedAfter, maskLocals);
}

void CodeAttribute::addStackMapFrames(std::span<const int> offsets, int base, VerificationType stackItem,
                                      int initializedAfter, bool maskLocals, const VerificationTypes* locals) {
  RVector<BranchTarget> targets;
  for (const int offset : offsets) targets.push({base + offset, locals});
  addStackMapFrames(targets, stackItem, initializedAfter, maskLocals);
}

const VerificationTypes* CodeAttribute::getKnownTypesForExceptionHandler(int pc) const {
  static const VerificationTypes& none = immortal<VerificationTypes>();
  if (pc < 1) return nullptr;
  const StackMapFrame* frame = myFrames ? myFrames->find(pc) : nullptr;
  return frame != nullptr ? &frame->locals : &none;
}

bool CodeAttribute::tryRestoreWipedVariablesInStackMapTable(int initializedAfter) {
  return myFrames && myFrames->restoreWipedVariables(myHandlers, initializedAfter);
}

void CodeAttribute::duplicateUninitializedStackMapFramesItem(std::span<const int> newOffsets) {
  if (myFrames) myFrames->duplicateUninitialized(newOffsets);
}
