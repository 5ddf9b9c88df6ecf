#pragma once

#include "classfile/ByteConversions.h"
#include "classfile/Opcode.h"

class CodeAttribute;

// Assembles a sequence of instructions. See TypedInstructions.h for those that depend on a Java type.
class ByteCodeGenerator {
 public:
  int length() const { return myCode.size(); }
  // No branch may be open.
  ByteSpan getCode() const;
  // The offsets that the closed branches lead to, ascending and distinct. Each needs a stack-map frame.
  const RVector<int>& getBranchTargets() const { return myBranchTargets; }

  void push(Opcode opcode) { pushByte(static_cast<int>(opcode)); }
  // With a two-byte operand, such as a pool index.
  void push(Opcode opcode, int operand);
  // These two drop the higher bits.
  void pushByte(int value) { myCode.push(static_cast<unsigned char>(value)); }
  void pushShortValue(int value);

  // A load or a store, given as Opcode::ILoad, Opcode::AStore and so on: in its shortest form, or always with `wide`.
  void pushLocalAccess(Opcode opcode, int slot);
  void pushWideLocalAccess(Opcode opcode, int slot);

  // The shortest instruction for a value that fits 16 bits.
  void pushIntConstant(int value);
  // ldc or ldc_w.
  void pushPoolConstant(int poolIndex);

  // Appends nops until the length is a multiple of four, or will be after `bytesToFollow` more.
  void padToMultipleOf4(int bytesToFollow = 0);

  // Opens a forward branch, and makes the last opened one lead to the present end.
  void if_begin(Opcode branch);
  void if_end();

  void applyTo(unsigned char* destination) const;
  // Replaces a method's code.
  void applyToCodeAttribute(CodeAttribute* attribute) const;

 private:
  RVector<unsigned char, 32> myCode;
  RVector<int> myOpenBranches;
  RVector<int> myBranchTargets;
};
