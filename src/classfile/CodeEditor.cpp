#include "classfile/CodeEditor.h"

#include "classfile/OffsetTable.h"

CodeEditor::CodeEditor(CodeAttribute& code) : myCode(code) {
  code.validateOffsets();
}

CodeEditor::BlockId CodeEditor::insertAtStart(const ByteCodeGenerator& block) {
  return add(0, false, block);
}

CodeEditor::BlockId CodeEditor::insertBefore(const Instruction& instruction, const ByteCodeGenerator& block) {
  R_ASSERT(instruction.jumpCount() == 0 && instruction.opcode() != Opcode::New);
  return add(instruction.pc(), true, block, instruction.isReturn());
}

CodeEditor::BlockId CodeEditor::insertAfter(const Instruction& instruction, const ByteCodeGenerator& block) {
  return add(instruction.nextPc(), false, block);
}

CodeEditor::BlockId CodeEditor::append(const ByteCodeGenerator& block) {
  return add(myCode.getCodeLength(), true, block);
}

CodeEditor::BlockId CodeEditor::add(int oldPc, bool takesJumps, const ByteCodeGenerator& block, bool isUnprotected) {
  myBlocks.push({oldPc, takesJumps, isUnprotected, myBytes.size(), block.length()});
  // Beyond the limit apply() refuses anyway, however many more there are.
  if (myBytes.size() <= MAX_U2) myBytes.append(block.getCode());
  return myBlocks.size() - 1;
}

bool CodeEditor::apply(int reserve, int reservedHandlers) {
  R_ASSERT(myNewOffsets.isEmpty());
  if (myCode.getCodeLength() + myBytes.size() > MAX_U2 - reserve) return false;
  layOut();
  requireAlignedSwitches();
  const RVector<PcRange> unprotected = unprotectedCode();
  if (!hasRoomForHandlers(unprotected, reservedHandlers)) return false;

  ByteVector oldCode;
  oldCode.append(myCode.getCode());
  if (!updateAllOffsets(OffsetTable(oldCode), oldCode, myNewOffsets)) return false;
  myCode.setCode(assemble(oldCode));
  myCode.shiftExceptionTableAndLineNumbers(myNewOffsets);
  myCode.leaveUnprotected(unprotected);
  return true;
}

// In the new code, by ascending offset.
RVector<PcRange> CodeEditor::unprotectedCode() const {
  RVector<PcRange> parts;
  for (const Block& block : myBlocks) {
    if (block.isUnprotected && block.length > 0) parts.push({block.newPc, block.newPc + block.length});
  }
  std::ranges::sort(parts, {}, &PcRange::start);
  return parts;
}

bool CodeEditor::hasRoomForHandlers(std::span<const PcRange> unprotected, int reservedHandlers) const {
  int count = myCode.getExceptionTable().size();
  if (!unprotected.empty() && count > 0) {
    ExceptionTable handlers = myCode.getExceptionTable();
    handlers.relocate(Relocation(myNewOffsets));
    handlers.leaveUnprotected(unprotected);
    count = handlers.size();
  }
  return count <= MAX_U2 - reservedHandlers;
}

// At each old offset come the blocks that jumps skip, then those that they land on, then the old byte.
void CodeEditor::layOut() {
  const int placeCount = myCode.getCodeLength() + 1;
  myNewOffsets.resize(placeCount);
  myNewPositions.resize(placeCount);

  // At first the two tables sum up the lengths of the two kinds of block.
  for (Block& block : myBlocks) {
    int& sum = (block.takesJumps ? myNewPositions : myNewOffsets)[block.oldPc];
    block.newPc = std::exchange(sum, sum + block.length);
  }
  for (int pc = 0, next = 0; pc < placeCount; pc++) {
    myNewOffsets[pc] += next;
    myNewPositions[pc] += myNewOffsets[pc];
    next = myNewPositions[pc] + 1;
  }
  for (Block& block : myBlocks) {
    const int behindPreviousByte = block.oldPc == 0 ? 0 : myNewPositions[block.oldPc - 1] + 1;
    block.newPc += block.takesJumps ? myNewOffsets[block.oldPc] : behindPreviousByte;
  }
}

void CodeEditor::requireAlignedSwitches() const {
  for (const Instruction& instruction : Instructions(myCode.getCode())) {
    if (instruction.isSwitch()) R_ASSERT((myNewPositions[instruction.pc()] - instruction.pc()) % 4 == 0);
  }
}

ByteVector CodeEditor::assemble(ByteSpan oldCode) const {
  ByteVector code;
  code.resize(myNewPositions.peek());
  for (int pc = 0; pc < static_cast<int>(oldCode.size()); pc++) code[myNewPositions[pc]] = oldCode[pc];
  for (const Block& block : myBlocks) {
    std::copy_n(myBytes.begin() + block.firstByte, block.length, code.begin() + block.newPc);
  }
  return code;
}
