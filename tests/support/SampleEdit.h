#pragma once

#include <optional>
#include <set>

#include "classfile/ClassFile.h"
#include "classfile/CodeEditor.h"
#include "classfile/Detectors.h"
#include "classfile/TypedInstructions.h"

// An edit that changes nothing that a method does, but uses all that instrumenters use: a new local variable, a
// branching block at the start or behind the super() call, blocks at the returns and around calls, and a handler.
class SampleEdit {
 public:
  // A block at a return or behind super() can branch only if no stray values lie on the stack, which javac sees to.
  static int applyToAll(ClassFile& classFile, bool hasTidyStacks) {
    int edited = 0;
    for (const auto& method : classFile.getMethods()) {
      if (method->getCodeAttribute() != nullptr) edited += SampleEdit(classFile, *method, hasTidyStacks).apply();
    }
    return edited;
  }

 private:
  SampleEdit(ClassFile& classFile, MethodInfo& method, bool hasTidyStacks)
      : myClass(classFile),
        myMethod(method),
        myCode(*method.getCodeAttribute()),
        myEditor(myCode),
        myHasTidyStacks(hasTidyStacks),
        myHasSwitch(SwitchDetector::containsSwitch(myCode.getCode())) {}

  bool apply() {
    const std::optional<Instruction> superCall = myMethod.isConstructor() ? findPlainSuperCall() : std::nullopt;
    if ((myMethod.isConstructor() && !superCall) || !myCode.hasRoomFor(2, 2)) return false;
    const int bodyStart = superCall ? superCall->nextPc() : 0;
    const int oldLength = myCode.getCodeLength();
    const int superCallPc = superCall ? superCall->pc() : StackMapFrame::NEVER;  // nothing is inserted before it
    keepUnchangedParameters();
    myCode.tryRestoreWipedVariablesInStackMapTable(superCallPc);

    const int slot = myCode.addLocalVariableToTable(VerificationType(VerificationTag::Long), true);
    const ByteCodeGenerator entry = block(Opcode::LStore, slot, myHasTidyStacks || !superCall);
    const ByteCodeGenerator exit = block(Opcode::LLoad, slot, myHasTidyStacks);
    const ByteCodeGenerator use = block(Opcode::LLoad, slot, false);
    ByteCodeGenerator handler = use;
    handler.push(Opcode::AThrow);

    const int entryBlock = superCall ? myEditor.insertAfter(*superCall, entry) : myEditor.insertAtStart(entry);
    std::vector<int> exitBlocks;
    for (const Instruction& instruction : Instructions(myCode.getCode())) {
      if (instruction.pc() < bodyStart) continue;
      if (instruction.isReturn()) exitBlocks.push_back(myEditor.insertBefore(instruction, exit));
      if (instruction.isInvoke()) myEditor.insertBefore(instruction, use);
      if (instruction.opcode() == Opcode::New) myEditor.insertAfter(instruction, use);
    }
    myEditor.append(handler);
    if (!myEditor.apply()) {
      myCode.rollbackAddedVariables();
      return false;
    }

    myCode.addStackMapFrames(entry.getBranchTargets(), myEditor.positionOf(entryBlock), {}, superCallPc, false);
    addExitFrames(exit, exitBlocks, superCallPc);
    const int end = myEditor.newOffsetOf(oldLength);
    myCode.addExceptionHandler(myEditor.newOffsetOf(bodyStart), end, end, {"Ljava/lang/Throwable;", myClass});
    myCode.applyAddedVariables(bodyStart);
    myCode.incMaxStackCount(2);
    myCode.ensureStackCapacity(3);
    return true;
  }

  // Sets or reads the variable.
  ByteCodeGenerator block(Opcode access, int slot, bool branches) const {
    ByteCodeGenerator code;
    if (access == Opcode::LStore) code.push(Opcode::LConst0);
    code.pushLocalAccess(access, slot);
    if (access == Opcode::LLoad) code.push(Opcode::Pop2);
    if (branches) {
      code.push(Opcode::IConst0);
      code.if_begin(Opcode::IfEq);
      code.push(Opcode::Nop);
      code.if_end();
    }
    if (myHasSwitch) code.padToMultipleOf4();
    return code;
  }

  void addExitFrames(const ByteCodeGenerator& exit, const std::vector<int>& blocks, int superCallPc) {
    std::vector<BranchTarget> targets;
    for (const int id : blocks) {
      for (const int offset : exit.getBranchTargets()) {
        const int pc = myEditor.positionOf(id) + offset;
        targets.push_back({pc, myCode.getKnownTypesForExceptionHandler(myCode.findHandlerIndexForInstruction(pc))});
      }
    }
    myCode.addStackMapFrames(targets, {myMethod.getReturnType(), myClass}, superCallPc, true);
  }

  // Nothing if variables are set or handlers begin before it.
  std::optional<Instruction> findPlainSuperCall() const {
    int pendingObjects = 0;
    for (const Instruction& instruction : Instructions(myCode.getCode())) {
      if (instruction.store() || myCode.findHandlerIndexForInstruction(instruction.pc()) >= 0) break;
      if (instruction.opcode() == Opcode::New) pendingObjects++;
      if (instruction.opcode() != Opcode::InvokeSpecial) continue;
      const ConstantPool& pool = myClass.getConstantPool();
      const auto* callee = pool.findAnyMethodRef(instruction.poolIndex());
      if (callee != nullptr && callee->getMethodName(pool) == "<init>" && pendingObjects-- == 0) return instruction;
    }
    return std::nullopt;
  }

  void keepUnchangedParameters() {
    std::set<int> written;
    for (const Instruction& instruction : Instructions(myCode.getCode())) {
      if (const auto store = instruction.store()) written.insert({store->slot, store->slot + store->slotCount - 1});
    }
    RVector<RString> types = myMethod.getParameterTypes();
    if (!myMethod.isStatic()) types.insert(0, RString("Ljava/lang/Object;"));
    std::vector<int> kept;
    for (int i = 0, slot = 0; i < types.size(); slot += wordsOf(types[i++])) {
      if (!written.contains(slot) && !written.contains(slot + wordsOf(types[i]) - 1)) kept.push_back(i);
    }
    myCode.setKeptLocals(kept);
  }

  ClassFile& myClass;
  MethodInfo& myMethod;
  CodeAttribute& myCode;
  CodeEditor myEditor;
  bool myHasTidyStacks;
  bool myHasSwitch;
};
