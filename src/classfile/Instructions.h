#pragma once

#include <iterator>
#include <optional>

#include "classfile/ByteConversions.h"
#include "classfile/Opcode.h"

// One instruction, as a view of a method's code. It is known to lie within that code as a whole.
class Instruction {
 public:
  // One offset field of a branch or a switch.
  struct Jump {
    int fieldPc;
    bool isShort;  // two bytes, else four
    int distance;  // from the instruction's own offset
  };

  // The local variable that an instruction writes.
  struct Store {
    int slot;
    int slotCount;
  };

  // `code` begins at the start of the method, from which switches count their padding. An unassigned opcode, or an
  // instruction that does not end within the code, is an error.
  Instruction(ByteSpan code, int pc);

  Opcode opcode() const { return static_cast<Opcode>(myCode[myPc]); }
  int pc() const { return myPc; }
  int length() const { return myLength; }
  int nextPc() const { return myPc + myLength; }
  // Nothing at the end of the code.
  std::optional<Instruction> next() const;

  // The two bytes behind the opcode: for calls, field accesses, `new`, casts and the like, a pool index.
  int poolIndex() const { return readUnsignedInt2(myCode, myPc + 1); }
  // The byte at a position in the instruction; 0 is the opcode.
  int byteAt(int position) const { return readByte(myCode, myPc + position); }

  bool isReturn() const { return isBetween(opcode(), Opcode::IReturn, Opcode::Return); }
  bool isInvoke() const { return isBetween(opcode(), Opcode::InvokeVirtual, Opcode::InvokeDynamic); }
  bool isSwitch() const { return isBetween(opcode(), Opcode::TableSwitch, Opcode::LookupSwitch); }
  // The conditional branches, goto and jsr, in their short and long forms.
  bool isBranch() const {
    return isBetween(opcode(), Opcode::IfEq, Opcode::Jsr) || isBetween(opcode(), Opcode::IfNull, Opcode::JsrW);
  }

  // One for a branch; for a switch, the default and then the cases. Their targets have not been checked.
  int jumpCount() const;
  Jump jump(int index) const;

  // For the stores and iinc in all their forms.
  std::optional<Store> store() const;

 private:
  int switchOperandsPc() const { return (myPc + 4) & ~3; }
  int64_t caseCount() const;
  int64_t variableLength() const;

  ByteSpan myCode;
  int myPc;
  int myLength;
};

// The walk that every scanner uses:
//
//   for (const Instruction& instruction : Instructions(code.getCode())) ...
class Instructions {
 public:
  class Iterator {
   public:
    explicit Iterator(ByteSpan code) {
      if (!code.empty()) myCurrent.emplace(code, 0);
    }
    const Instruction& operator*() const { return *myCurrent; }
    void operator++() { myCurrent = myCurrent->next(); }
    bool operator==(std::default_sentinel_t) const { return !myCurrent; }

   private:
    std::optional<Instruction> myCurrent;
  };

  explicit Instructions(ByteSpan code) : myCode(code) {}

  Iterator begin() const { return Iterator(myCode); }
  std::default_sentinel_t end() const { return {}; }

 private:
  ByteSpan myCode;
};
