#pragma once

#include "classfile/ByteCodeGenerator.h"
#include "classfile/CodeAttribute.h"
#include "classfile/Instructions.h"

// Inserts blocks of code into a method: all of them or none, and in linear time. Branches, handlers, lines, variable
// ranges and frames follow the code that they refer to.
//
//   CodeEditor editor(code);
//   editor.insertAtStart(entry);
//   for (const Instruction& instruction : Instructions(code.getCode())) {
//     if (instruction.isReturn()) editor.insertBefore(instruction, exit);
//   }
//   if (!editor.apply()) return false;
//
// The caller sees to max_stack, to added locals, and afterwards to the frames and handlers that the blocks themselves
// need. Instructions are never re-encoded, so in a method with a switch every block must be a multiple of four bytes.
// Blocks may be given in any order; those for one place keep theirs.
class CodeEditor {
 public:
  // Names a block, for positionOf().
  using BlockId = int;

  // Validates the method's offsets.
  explicit CodeEditor(CodeAttribute& code);

  // The block runs once per call: a jump back to the first instruction skips it, and no handler protects it.
  BlockId insertAtStart(const ByteCodeGenerator& block);

  // The block becomes part of the instruction: jumps to that land on it, and the handlers that protect it protect the
  // block, for it runs in the same state. But not at a return, which throws nothing that its own method could catch:
  // a range may cover it though the method has left the state that the handler expects, as when scalac returns from
  // inside a `synchronized` block whose handler releases the monitor once more. Not for a branch, a switch or a
  // `new`, whose own offsets count in the code and in frames.
  BlockId insertBefore(const Instruction& instruction, const ByteCodeGenerator& block);

  // The block becomes part of the instruction: jumps to the next one skip it, and ranges that end here include it.
  BlockId insertAfter(const Instruction& instruction, const ByteCodeGenerator& block);

  // The block goes behind the method, outside all of its ranges: the place for a new handler.
  BlockId append(const ByteCodeGenerator& block);

  // False, with the method unchanged, when a two-byte branch would no longer reach, when the code would leave less
  // than `reserve` bytes below its limit, or when the ranges, cut open at returns, would leave no room for
  // `reservedHandlers` more. Call it once; success ends the life of the old Instruction objects.
  bool apply(int reserve = 0, int reservedHandlers = 0);

  // After success: where a block starts.
  int positionOf(BlockId block) const { return myBlocks[block].newPc; }
  // After success: where a jump to an old offset lands now. The old code length gives the start of appended code.
  int newOffsetOf(int oldPc) const { return myNewOffsets[oldPc]; }

 private:
  struct Block {
    int oldPc;
    bool takesJumps;  // whether it comes behind the point that `oldPc` is mapped to
    bool isUnprotected;
    int firstByte;  // in myBytes
    int length;
    int newPc = 0;
  };

  BlockId add(int oldPc, bool takesJumps, const ByteCodeGenerator& block, bool isUnprotected = false);
  void layOut();
  RVector<PcRange> unprotectedCode() const;
  bool hasRoomForHandlers(std::span<const PcRange> unprotected, int reservedHandlers) const;
  void requireAlignedSwitches() const;
  ByteVector assemble(ByteSpan oldCode) const;

  CodeAttribute& myCode;
  RVector<Block> myBlocks;
  ByteVector myBytes;
  RVector<int> myNewOffsets;    // see Relocation
  RVector<int> myNewPositions;  // of each old byte itself
};
