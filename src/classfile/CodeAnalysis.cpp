#include "classfile/CodeAnalysis.h"

#include "classfile/Instructions.h"
#include "classfile/TypedInstructions.h"

namespace {

constexpr int VARIES = 0;

// By how many words each opcode changes the operand stack.
// clang-format off
constexpr int8_t STACK_EFFECTS[] = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 1, 2, 2, 1, 1, 1, 1, 2,                       // nop, constants
    1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1,           // loads
    -1, 0, -1, 0, -1, -1, -1, -1,                                                        // array loads
    -1, -2, -1, -2, -1,                                                                  // stores
    -1, -1, -1, -1, -2, -2, -2, -2, -1, -1, -1, -1, -2, -2, -2, -2, -1, -1, -1, -1,      // their short forms
    -3, -4, -3, -4, -3, -3, -3, -3,                                                      // array stores
    -1, -2, 1, 1, 1, 2, 2, 2, 0,                                                         // pop, dup, swap
    -1, -2, -1, -2, -1, -2, -1, -2, -1, -2, -1, -2, -1, -2, -1, -2, -1, -2, -1, -2,      // add to rem
    0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -2, -1, -2, -1, -2, 0,                       // neg, shifts, logic, iinc
    1, 0, 1, -1, -1, 0, 0, 1, 1, -1, 0, -1, 0, 0, 0,                                     // conversions
    -3, -1, -1, -3, -3,                                                                  // comparisons
    -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -2, -2, -2, -2, 0, 0, 0, -1, -1,             // branches, ret, switches
    -1, -2, -1, -2, -1, 0,                                                               // returns
    VARIES, VARIES, VARIES, VARIES, VARIES, VARIES, VARIES, VARIES, VARIES,              // fields, calls
    1, 0, 0, 0, -1, 0, 0, -1, -1,                                                        // new to monitorexit
    VARIES, VARIES, -1, -1, 0, 0,                                                        // wide to jsr_w
};
// clang-format on
static_assert(std::size(STACK_EFFECTS) == Opcode::Breakpoint - Opcode::Nop);

int fixedStackEffect(int opcode) {
  R_ASSERT(opcode < std::ssize(STACK_EFFECTS));
  return STACK_EFFECTS[opcode];
}

const ConstantAnyMethodRefInfo& calledMethod(const ConstantPool& pool, const Instruction& call) {
  return *notNull(pool.findAnyMethodRef(call.poolIndex()));
}

int stackEffectOfCall(std::string_view descriptor) {
  int effect = wordsOf(MethodInfo::getReturnTypeBySignature(descriptor));
  for (const RString& type : MethodInfo::getParameterTypesBySignature(descriptor)) effect -= wordsOf(type);
  return effect;
}

}  // namespace

int stackEffect(const ConstantPool& pool, const Instruction& instruction) {
  const auto fieldWords = [&] {
    return wordsOf(pool.get<ConstantFieldRefInfo>(instruction.poolIndex()).getDescriptor(pool));
  };
  switch (instruction.opcode()) {
    case Opcode::GetStatic:
      return fieldWords();
    case Opcode::PutStatic:
      return -fieldWords();
    case Opcode::GetField:
      return fieldWords() - 1;
    case Opcode::PutField:
      return -fieldWords() - 1;
    case Opcode::InvokeVirtual:
    case Opcode::InvokeSpecial:
    case Opcode::InvokeInterface:
      return stackEffectOfCall(calledMethod(pool, instruction).getMethodSignature(pool)) - 1;
    case Opcode::InvokeStatic:
      return stackEffectOfCall(calledMethod(pool, instruction).getMethodSignature(pool));
    case Opcode::InvokeDynamic: {
      const int nameAndType = pool.get<ConstantInvokeDynamicInfo>(instruction.poolIndex()).getNameAndTypeIndex();
      return stackEffectOfCall(pool.get<ConstantNameAndTypeInfo>(nameAndType).getDescriptor(pool));
    }
    case Opcode::MultiANewArray:
      return 1 - instruction.byteAt(3);
    case Opcode::Wide:
      return fixedStackEffect(instruction.byteAt(1));
    default:
      return fixedStackEffect(instruction.byteAt(0));
  }
}

void fillModifiedVariableIndices(const CodeAttribute& code, RVector<int>& slots, int endPc) {
  RVector<bool> isListed;
  for (const Instruction& instruction : Instructions(code.getCode())) {
    if (instruction.pc() >= endPc) break;
    const std::optional<Instruction::Store> store = instruction.store();
    if (!store) continue;
    const int end = store->slot + store->slotCount;
    isListed.resize(std::max(isListed.size(), end));
    for (int slot = store->slot; slot < end; slot++) {
      if (!std::exchange(isListed[slot], true)) slots.push(slot);
    }
  }
}

int getConstructorSuperOrThisCallOffset(const ClassFile& classFile, const CodeAttribute& code, int* methodRef) {
  const ConstantPool& pool = classFile.getConstantPool();
  const auto isThisOrSuper = [&](const RString& className) {
    const RString* superName = classFile.getSuperClassSignature();
    return className == classFile.getSignature() || (superName != nullptr && className == *superName);
  };

  int pendingObjects = 0;  // made by `new`, so that their constructor calls look like the one that is sought
  for (const Instruction& instruction : Instructions(code.getCode())) {
    if (instruction.isSwitch()) return -1;
    if (instruction.opcode() == Opcode::InvokeStatic) {
      if (calledMethod(pool, instruction).getMethodName(pool).endsWith("getCallSiteArray")) return -1;
    } else if (instruction.opcode() == Opcode::New) {
      if (isThisOrSuper(pool.getClassName(instruction.poolIndex()))) pendingObjects++;
    } else if (instruction.opcode() == Opcode::InvokeSpecial) {
      const ConstantAnyMethodRefInfo& callee = calledMethod(pool, instruction);
      if (callee.getMethodName(pool) != "<init>" || !isThisOrSuper(callee.getClassSignature(pool))) continue;
      if (pendingObjects-- > 0) continue;
      if (methodRef != nullptr) *methodRef = instruction.poolIndex();
      return instruction.nextPc();
    }
  }
  return -1;
}

bool isOnlyFallenThrough(const CodeAttribute& code, int pc) {
  const auto crosses = [&](int64_t from, int64_t to) { return (from < pc) != (to < pc); };
  for (const Instruction& instruction : Instructions(code.getCode())) {
    for (int i = 0; i < instruction.jumpCount(); i++) {
      if (crosses(instruction.pc(), int64_t{instruction.pc()} + instruction.jump(i).distance)) return false;
    }
  }
  return std::ranges::none_of(code.getExceptionTable(), [&](const ExceptionTable::Element& range) {
    return crosses(range.startPc, range.endPc) || crosses(range.startPc, range.handlerPc);
  });
}

RVector<int> computeStackDepths(const ClassFile& classFile, const CodeAttribute& code) {
  constexpr int UNKNOWN = -1;
  const FrameList& frames = *notNull(code.getStackMapFrames());
  RVector<int> depths;
  depths.resize(code.getCodeLength());
  std::ranges::fill(depths, UNKNOWN);
  for (const ExceptionTable::Element& range : code.getExceptionTable()) depths[range.handlerPc] = 1;

  int depth = 0;
  for (const Instruction& instruction : Instructions(code.getCode())) {
    const int pc = instruction.pc();
    if (const StackMapFrame* frame = frames.find(pc)) depths[pc] = countSlots(frame->stack);
    if (depths[pc] == UNKNOWN) depths[pc] = depth;
    depth = std::max(depths[pc] + stackEffect(classFile.getConstantPool(), instruction), 0);
    for (int i = 0; i < instruction.jumpCount(); i++) {
      const int distance = instruction.jump(i).distance;
      if (distance > 0) depths[checkedU2(int64_t{pc} + distance)] = depth;
    }
  }
  return depths;
}
