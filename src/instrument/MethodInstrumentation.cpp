/*
 * Rewrites one method's bytecode so that it reports entry, returns, invocations and object
 * creation, as far as the chosen features ask for it. The function at the end settles the features
 * and hands over to a rewriter made for this one method. The rewriter plans its insertions in a
 * CodeEditor against positions in the unedited code and applies them together. Frames, local
 * variables and stack size follow only once that has worked.
 */
#include "instrument/MethodInstrumentation.h"

#include "classfile/CodeEditor.h"
#include "classfile/Detectors.h"
#include "classfile/ObjectCreations.h"
#include "instrument/ClassDiagnostics.h"
#include "instrument/LineReporting.h"
#include "instrument/MethodIds.h"
#include "options/Options.h"
#include "probes/MethodIdentity.h"

namespace {

bool shouldRecordObfuscatedAllocations(const ClassFile& classFile, const MethodInfo& method) {
  static const bool isDisabled = ourOptions.isInternalOption("_disable_obfuscated_allocations");
  static bool hasWarned = false;
  // std::exchange sets the flag and yields its old value, so the general warning appears once per
  // process, while the verbose line below names the method each time.
  if (!isDisabled && !std::exchange(hasWarned, true)) {
    Logger::message("warning: obfuscated bytecode of a known type was detected");
  }
  verboseMessage(concat("bci: obfuscated bytecode: ", describeMethod(classFile, method)));
  return !isDisabled;
}

bool shouldRecordAllocations(const ClassFile& classFile, const MethodInfo& method) {
  const NewOpCodeType type = NewOpCodeDetector::getNewOpCodeType(method.getCodeAttribute()->getCode());
  if (type == NewOpCodeType::KnownObfuscated) return shouldRecordObfuscatedAllocations(classFile, method);
  if (type == NewOpCodeType::Unexpected) {
    Logger::message(
        concat("warning: unexpected bytecode was detected. Allocation recording for this method will be disabled. ",
               describeMethod(classFile, method)));
  }
  return type == NewOpCodeType::Ordinary;
}

// Matches `new`, `dup`, `pop`: with the three-byte `new` at 10, `dup` stands at 13 and `pop` at
// 14. `third` is set only if `second` is, so testing it covers both, also at the end of the code.
bool isDroppedAtOnce(const Instruction& creation) {
  const std::optional<Instruction> second = creation.next();
  const std::optional<Instruction> third = second ? second->next() : std::nullopt;
  return third && second->opcode() == Opcode::Dup && third->opcode() == Opcode::Pop;
}

// Which calls a method gets.
struct Features {
  bool tracing;
  bool lines;
  bool allocations;
};

class MethodRewriter {
 public:
  MethodRewriter(ClassFile& classFile, MethodInfo& method, Features features)
      : myClass(classFile),
        myMethod(method),
        myCode(*method.getCodeAttribute()),
        myFeatures(features),
        myLines(myCode.getLineNumberTable()),
        myEditor(myCode),
        myCreations(features.allocations ? findObjectCreations(classFile, myCode) : ObjectCreations()) {}

  bool rewrite(int methodId, const CallbackRefs& refs) {
    // An Integer fills one slot and a Long two, so both features together take 3. The sum must
    // agree with what addLocals adds.
    const int localSlots = (myFeatures.allocations ? 1 : 0) + (myFeatures.tracing ? 2 : 0);
    // At worst, all inserted copies of new objects are on the stack at once.
    const int stackWords = CallSequences::STACK_WORDS + std::max(myCreations.copies.size(), CallSequences::STACK_WORDS);
    // The method has not been changed up to here, so this exit needs no rollback.
    if (!myCode.hasRoomFor(stackWords, localSlots)) return false;

    const CallSequences sequences(myClass, refs, methodId, addLocals(),
                                  SwitchDetector::containsSwitch(myCode.getCode()));
    myEditor.insertAtStart(sequences.entry());
    if (myFeatures.tracing) insertTracingCalls(sequences);
    if (myFeatures.allocations) insertAllocationCalls(sequences);
    // The new locals are already in the table, since addLocals ran while the sequences were built;
    // a failed edit must take them out again.
    if (!myEditor.apply()) {
      myCode.rollbackAddedVariables();
      return false;
    }

    enterCopiesIntoFrames();
    myCode.applyAddedVariables(0);
    myCode.incMaxStackCount(stackWords);
    return true;
  }

 private:
  CallSequences::Locals addLocals() {
    const auto add = [&](VerificationTag tag) { return myCode.addLocalVariableToTable(VerificationType(tag), true); };
    CallSequences::Locals locals;
    if (myFeatures.allocations) locals.allocation = add(VerificationTag::Integer);
    if (myFeatures.tracing) locals.token = add(VerificationTag::Long);
    return locals;
  }

  void insertTracingCalls(const CallSequences& sequences) {
    const ByteCodeGenerator exit = sequences.exit();
    for (const Instruction& instruction : Instructions(myCode.getCode())) {
      if (instruction.isReturn()) {
        myEditor.insertBefore(instruction, exit);
      } else if (instruction.isInvoke() && myFeatures.lines) {
        myEditor.insertBefore(instruction, sequences.invokeLine(lineOf(instruction)));
      }
    }
  }

  void insertAllocationCalls(const CallSequences& sequences) {
    for (const Instruction& instruction : Instructions(myCode.getCode())) {
      warnIfUnrecordable(instruction);
      if (const std::optional<int> classId = findCreatedArrayClass(instruction)) {
        myEditor.insertAfter(instruction, sequences.creation(*classId, lineOf(instruction), false));
      }
    }
    // Unlike an array, which is complete once its instruction ends, an object from `new` may not
    // be passed on before its constructor has run, and the constructor call uses up the reference.
    // So copies are taken right after `new`, and the report follows the constructor call.
    for (const ObjectCreations::Copy& copy : myCreations.copies) {
      myEditor.insertAfter(instructionAt(copy.newPc), CallSequences::copyOfNewObject(copy.goesUnderTop));
    }
    for (const ObjectCreations::ConstructorCall& call : myCreations.constructorCalls) {
      const int classId = getPerClassMethodForClass(myClass, instructionAt(call.newPc).poolIndex(), false);
      const Instruction instruction = instructionAt(call.pc);
      myEditor.insertAfter(instruction, sequences.creation(classId, lineOf(instruction), call.leavesInsertedCopy));
    }
  }

  std::optional<int> findCreatedArrayClass(const Instruction& instruction) const {
    switch (instruction.opcode()) {
      case Opcode::NewArray:
        return getPerClassMethodForPrimitiveArray(instruction.byteAt(1));
      case Opcode::ANewArray:
        return getPerClassMethodForClass(myClass, instruction.poolIndex(), true);
      case Opcode::MultiANewArray:
        return getPerClassMethodForClass(myClass, instruction.poolIndex(), false);
      default:
        return std::nullopt;
    }
  }

  void warnIfUnrecordable(const Instruction& instruction) const {
    const ConstantPool& pool = myClass.getConstantPool();
    if (instruction.opcode() == Opcode::New && isDroppedAtOnce(instruction)) {
      Logger::message(
          concat("warning: cannot inject object allocation callback due to a bad bytecode pattern (scala?): ",
                 myClass.getSignature(), ' ', myMethod.getName()));
    } else if (instruction.opcode() == Opcode::InvokeSpecial && !pool.findAnyMethodRef(instruction.poolIndex())) {
      const int tag = static_cast<int>(notNull(pool[instruction.poolIndex()])->getTag());
      Logger::message(concat("warning: INVOKESPECIAL in ", myClass.getSignature(), ": unexpected tag ", tag));
    }
  }

  // The verifier identifies an uninitialized object in a frame by the offset of its `new`. In new
  // A(x ? b : c), the frames at the branch targets lie between `new` and the constructor call,
  // where an inserted copy is still on the stack, so they must list it too. The offsets are those
  // after the edit, which is why this follows apply.
  void enterCopiesIntoFrames() {
    RVector<int> newOffsets;
    for (const ObjectCreations::Copy& copy : myCreations.copies) newOffsets.push(myEditor.newOffsetOf(copy.newPc));
    myCode.duplicateUninitializedStackMapFramesItem(newOffsets);
  }

  Instruction instructionAt(int pc) const { return {myCode.getCode(), pc}; }
  int lineOf(const Instruction& instruction) const {
    return myLines == nullptr ? 0 : myLines->getLineNumber(instruction.pc());
  }

  ClassFile& myClass;
  const MethodInfo& myMethod;
  // Must stay declared before the line table, the editor and the creations, which are built from
  // it: members are initialized in the order of declaration.
  CodeAttribute& myCode;
  const Features myFeatures;
  const LineNumberTableAttribute* const myLines;
  CodeEditor myEditor;
  const ObjectCreations myCreations;
};

}  // namespace

bool instrumentForTracingAndAllocationImpl(int methodId, ClassFile& classFile, MethodInfo& method,
                                           const CallbackRefs& refs, bool alloc, bool tracing) {
  notNull(method.getCodeAttribute());
  // The short circuits keep the checks, and the warnings they log, away from methods for which the
  // feature was not requested.
  const Features features{
      .tracing = tracing,
      .lines = refs.line != CallbackRefs::NONE && shouldReportLines(classFile, method),
      .allocations = alloc && shouldRecordAllocations(classFile, method),
  };
  return MethodRewriter(classFile, method, features).rewrite(methodId, refs);
}
