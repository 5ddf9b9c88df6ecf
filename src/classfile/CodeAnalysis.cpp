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

// What the verifier knows of the locals and the operand stack, while the code runs straight on. A long or a double
// takes two entries, of which the second is Top; a value whose type is not known is Top too.
class StraightCodeTypes {
 public:
  StraightCodeTypes(ClassFile& classFile, ByteSpan code, const VerificationTypes& initialLocals)
      : myClass(classFile), myPool(classFile.getConstantPool()), myCode(code) {
    for (const VerificationType type : initialLocals) pushSlot(type);
  }

  // False if the instruction stores a reference whose type is not known.
  bool step(const Instruction& instruction);

  VerificationTypes& slots() { return mySlots; }

 private:
  void pushSlot(VerificationType type) {
    mySlots.push(type);
    if (type.isWide()) mySlots.push({});
  }
  void push(VerificationType type) {
    myStack.push(type);
    if (type.isWide()) myStack.push({});
  }
  void push(std::string_view descriptor) { push(VerificationType(descriptor, myClass)); }
  void pushUnknown(int words) {
    for (int i = 0; i < words; i++) myStack.push({});
  }
  VerificationType pop(int words = 1) {
    R_ASSERT(myStack.size() >= words);
    const VerificationType top = myStack[myStack.size() - words];
    myStack.resize(myStack.size() - words);
    return top;
  }
  // Copies the top `count` words below the `depth` words under them.
  void duplicate(int count, int depth) {
    R_ASSERT(myStack.size() >= count + depth);
    const int position = myStack.size() - count - depth;
    for (int i = 0; i < count; i++) {
      const VerificationType word = myStack[myStack.size() - count + i];
      myStack.insert(position + i, word);
    }
  }
  void store(int slot, VerificationType type) {
    mySlots.resize(std::max(mySlots.size(), slot + type.getSlotCount()));
    if (slot > 0 && mySlots[slot - 1].isWide()) mySlots[slot - 1] = {};
    mySlots[slot] = type;
    if (type.isWide()) mySlots[slot + 1] = {};
  }
  void load(int slot) { push(slot < mySlots.size() ? mySlots[slot] : VerificationType()); }
  // After a constructor ran, the verifier knows the type of each copy of the object.
  void initialize(VerificationType object, VerificationType type) {
    for (VerificationTypes* list : {&mySlots, &myStack}) {
      for (VerificationType& entry : *list) {
        if (VerificationType::isSameType(entry, object)) entry = type;
      }
    }
  }
  static Opcode widened(const Instruction& instruction) {
    const bool isWide = instruction.opcode() == Opcode::Wide;
    return isWide ? static_cast<Opcode>(instruction.byteAt(1)) : instruction.opcode();
  }
  const RString& fieldType(const Instruction& access) const {
    return myPool.get<ConstantFieldRefInfo>(access.poolIndex()).getDescriptor(myPool);
  }
  bool storeInto(const Instruction& instruction, int slot);
  bool pushLocal(const Instruction& instruction);
  bool pushConstant(const Instruction& instruction);
  bool moveWords(Opcode opcode);
  void compute(const Instruction& instruction);
  void invoke(const Instruction& call);
  void loadConstant(int poolIndex, int words);
  void loadArrayElement();

  ClassFile& myClass;
  const ConstantPool& myPool;
  const ByteSpan myCode;
  VerificationTypes mySlots;
  VerificationTypes myStack;  // by words, bottom first
};

// The opcodes of each kind come in the order int, long, float, double, reference.
constexpr std::string_view KINDS[] = {"I", "J", "F", "D", "Ljava/lang/Object;"};

bool StraightCodeTypes::step(const Instruction& instruction) {
  if (const std::optional<Instruction::Store> store = instruction.store()) return storeInto(instruction, store->slot);
  if (!pushLocal(instruction) && !pushConstant(instruction) && !moveWords(instruction.opcode())) compute(instruction);
  return true;
}

bool StraightCodeTypes::storeInto(const Instruction& instruction, int slot) {
  const Opcode opcode = widened(instruction);
  if (opcode == Opcode::IInc) return true;
  const int kind = opcode <= Opcode::AStore ? opcode - Opcode::IStore : (opcode - Opcode::IStore0) / 4;
  const VerificationType value = pop(wordsOf(KINDS[kind]));
  if (kind < 4) {
    store(slot, VerificationType(KINDS[kind], myClass));
    return true;
  }
  const VerificationTag tag = value.getTag();
  if (value.isTop() || tag == VerificationTag::UninitializedThis || tag == VerificationTag::Uninitialized) return false;
  store(slot, value);
  return true;
}

bool StraightCodeTypes::pushLocal(const Instruction& instruction) {
  const Opcode opcode = widened(instruction);
  int kind = 0;
  int slot = 0;
  if (isBetween(opcode, Opcode::ILoad, Opcode::ALoad)) {
    kind = opcode - Opcode::ILoad;
    slot = instruction.opcode() == Opcode::Wide ? instruction.byteAt(2) << 8 | instruction.byteAt(3)
                                                : instruction.byteAt(1);
  } else if (isBetween(opcode, Opcode::ILoad0, Opcode::ALoad3)) {
    kind = (opcode - Opcode::ILoad0) / 4;
    slot = (opcode - Opcode::ILoad0) % 4;
  } else {
    return false;
  }
  kind < 4 ? push(KINDS[kind]) : load(slot);
  return true;
}

bool StraightCodeTypes::pushConstant(const Instruction& instruction) {
  const Opcode opcode = instruction.opcode();
  if (opcode == Opcode::AConstNull) {
    push(VerificationType(VerificationTag::Null));
  } else if (isBetween(opcode, Opcode::IConstM1, Opcode::IConst5) ||
             isBetween(opcode, Opcode::BIPush, Opcode::SIPush)) {
    push(VerificationType(VerificationTag::Integer));
  } else if (isBetween(opcode, Opcode::LConst0, Opcode::LConst1)) {
    push(VerificationType(VerificationTag::Long));
  } else if (isBetween(opcode, Opcode::FConst0, Opcode::FConst2)) {
    push(VerificationType(VerificationTag::Float));
  } else if (isBetween(opcode, Opcode::DConst0, Opcode::DConst1)) {
    push(VerificationType(VerificationTag::Double));
  } else if (opcode == Opcode::Ldc) {
    loadConstant(instruction.byteAt(1), 1);
  } else if (isBetween(opcode, Opcode::LdcW, Opcode::Ldc2W)) {
    loadConstant(instruction.poolIndex(), opcode == Opcode::LdcW ? 1 : 2);
  } else {
    return false;
  }
  return true;
}

bool StraightCodeTypes::moveWords(Opcode opcode) {
  if (opcode == Opcode::Pop || opcode == Opcode::Pop2) {
    pop(opcode == Opcode::Pop ? 1 : 2);
  } else if (isBetween(opcode, Opcode::Dup, Opcode::DupX2)) {
    duplicate(1, opcode - Opcode::Dup);
  } else if (isBetween(opcode, Opcode::Dup2, Opcode::Dup2X2)) {
    duplicate(2, opcode - Opcode::Dup2);
  } else if (opcode == Opcode::Swap) {
    R_ASSERT(myStack.size() >= 2);
    std::swap(myStack[myStack.size() - 1], myStack[myStack.size() - 2]);
  } else {
    return false;
  }
  return true;
}

void StraightCodeTypes::compute(const Instruction& instruction) {
  switch (instruction.opcode()) {
    case Opcode::GetStatic:
      return push(fieldType(instruction));
    case Opcode::GetField:
      pop();
      return push(fieldType(instruction));
    case Opcode::InvokeVirtual:
    case Opcode::InvokeSpecial:
    case Opcode::InvokeStatic:
    case Opcode::InvokeInterface:
      return invoke(instruction);
    case Opcode::New:
      return push(VerificationType(VerificationTag::Uninitialized, instruction.pc()));
    case Opcode::CheckCast:
      pop();
      return push(VerificationType(VerificationTag::Object, instruction.poolIndex()));
    case Opcode::ANewArray: {
      pop();
      const RString& element = myPool.getClassName(instruction.poolIndex());
      return push(element.startsWith("[") ? concat('[', element) : concat("[L", element, ';'));
    }
    case Opcode::AALoad:
      return loadArrayElement();
    default: {
      // The rest computes numbers, or values that are not worth following: all that is on the stack is forgotten.
      const int depth = myStack.size() + stackEffect(myPool, instruction);
      R_ASSERT(depth >= 0);
      myStack.resize(depth);
      std::ranges::fill(myStack, VerificationType());
    }
  }
}

void StraightCodeTypes::invoke(const Instruction& call) {
  const ConstantAnyMethodRefInfo& method = calledMethod(myPool, call);
  const RString& descriptor = method.getMethodSignature(myPool);
  for (const RString& type : MethodInfo::getParameterTypesBySignature(descriptor)) pop(wordsOf(type));
  if (call.opcode() != Opcode::InvokeStatic) {
    const VerificationType receiver = pop();
    if (receiver.getTag() == VerificationTag::Uninitialized && method.getMethodName(myPool) == "<init>") {
      const int created = Instruction(myCode, receiver.getData()).poolIndex();
      initialize(receiver, VerificationType(VerificationTag::Object, created));
    }
  }
  const RString returnType = MethodInfo::getReturnTypeBySignature(descriptor);
  if (returnType != "V") push(returnType);
}

void StraightCodeTypes::loadConstant(int poolIndex, int words) {
  switch (notNull(myPool[poolIndex])->getTag()) {
    case ConstantTag::Integer:
      return push(VerificationType(VerificationTag::Integer));
    case ConstantTag::Float:
      return push(VerificationType(VerificationTag::Float));
    case ConstantTag::Long:
      return push(VerificationType(VerificationTag::Long));
    case ConstantTag::Double:
      return push(VerificationType(VerificationTag::Double));
    case ConstantTag::String:
      return push("Ljava/lang/String;");
    case ConstantTag::Class:
      return push("Ljava/lang/Class;");
    default:
      // Method types and handles, and dynamic constants, whose width the opcode tells.
      return pushUnknown(words);
  }
}

void StraightCodeTypes::loadArrayElement() {
  pop();
  const VerificationType array = pop();
  if (array.getTag() == VerificationTag::Null) return push(array);
  if (array.getTag() == VerificationTag::Object) {
    const RString& name = myPool.getClassName(array.getData());
    if (name.startsWith("[")) return push(std::string_view(name).substr(1));
  }
  pushUnknown(1);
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
    if (instruction.opcode() == Opcode::New) {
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

std::optional<VerificationTypes> localsOfStraightCode(ClassFile& classFile, const CodeAttribute& code, int pc) {
  const FrameList* frames = code.getStackMapFrames();
  if (frames == nullptr || (frames->size() > 1 && (*frames)[1].offset < pc)) return std::nullopt;
  const bool isProtected = std::ranges::any_of(code.getExceptionTable(), [&](const ExceptionTable::Element& range) {
    return range.startPc < pc || range.handlerPc < pc;
  });
  if (isProtected) return std::nullopt;

  StraightCodeTypes types(classFile, code.getCode(), (*frames)[0].locals);
  for (const Instruction& instruction : Instructions(code.getCode())) {
    if (instruction.pc() >= pc) break;
    const Opcode opcode = instruction.opcode();
    const bool leaves = instruction.isReturn() || opcode == Opcode::AThrow || opcode == Opcode::Ret ||
                        (opcode == Opcode::Wide && instruction.byteAt(1) == static_cast<int>(Opcode::Ret));
    if (leaves || instruction.jumpCount() > 0 || !types.step(instruction)) return std::nullopt;
  }
  return std::move(types.slots());
}
