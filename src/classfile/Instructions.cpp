#include "classfile/Instructions.h"

#include "foundation/Logger.h"

namespace {

// Both kinds of switch have the offset of their first case here, counted from the default offset.
constexpr int FIRST_CASE = 12;

// Typed instructions come in the order int, long, float, double, reference.
int slotCountOfType(int position) {
  return position == 1 || position == 3 ? 2 : 1;
}

}  // namespace

Instruction::Instruction(ByteSpan code, int pc)
    : myCode(code), myPc(pc), myLength(ourOpCodeLength[readByte(code, pc)]) {
  const int64_t length = myLength > 0 ? myLength : variableLength();
  if (length > static_cast<int>(code.size()) - pc) Logger::error(concat("truncated instruction at offset ", pc));
  myLength = static_cast<int>(length);
}

std::optional<Instruction> Instruction::next() const {
  if (nextPc() == static_cast<int>(myCode.size())) return std::nullopt;
  return Instruction(myCode, nextPc());
}

int64_t Instruction::variableLength() const {
  switch (opcode()) {
    case Opcode::TableSwitch:
      return switchOperandsPc() - myPc + 12 + 4 * caseCount();
    case Opcode::LookupSwitch:
      return switchOperandsPc() - myPc + 8 + 8 * caseCount();
    case Opcode::Wide:
      return static_cast<Opcode>(byteAt(1)) == Opcode::IInc ? 6 : 4;
    default:
      Logger::error(concat("Wrong instruction opcode found: ", byteAt(0)));
  }
}

int64_t Instruction::caseCount() const {
  const int64_t lowOrCount = readInt4(myCode, switchOperandsPc() + 4);
  if (opcode() == Opcode::TableSwitch) {
    return std::max<int64_t>(readInt4(myCode, switchOperandsPc() + 8) - lowOrCount + 1, 0);
  }
  R_ASSERT(lowOrCount >= 0);
  return lowOrCount;
}

int Instruction::jumpCount() const {
  if (isSwitch()) return static_cast<int>(1 + caseCount());
  return isBranch() ? 1 : 0;
}

Instruction::Jump Instruction::jump(int index) const {
  R_ASSERT(index >= 0 && index < jumpCount());
  int fieldPc = myPc + 1;
  if (isSwitch()) {
    const int stride = opcode() == Opcode::TableSwitch ? 4 : 8;
    fieldPc = switchOperandsPc() + (index == 0 ? 0 : FIRST_CASE + stride * (index - 1));
  }
  const bool isShort = myLength == 3;
  return {fieldPc, isShort, isShort ? readInt2(myCode, fieldPc) : readInt4(myCode, fieldPc)};
}

std::optional<Instruction::Store> Instruction::store() const {
  if (isBetween(opcode(), Opcode::IStore0, Opcode::AStore3)) {
    const int position = opcode() - Opcode::IStore0;
    return Store{position % 4, slotCountOfType(position / 4)};
  }
  const bool isWide = opcode() == Opcode::Wide;
  const Opcode operation = isWide ? static_cast<Opcode>(byteAt(1)) : opcode();
  if (operation != Opcode::IInc && !isBetween(operation, Opcode::IStore, Opcode::AStore)) return std::nullopt;
  return Store{isWide ? readUnsignedInt2(myCode, myPc + 2) : byteAt(1),
               operation == Opcode::IInc ? 1 : slotCountOfType(operation - Opcode::IStore)};
}
