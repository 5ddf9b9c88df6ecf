#include "classfile/ByteCodeGenerator.h"

#include "classfile/CodeAttribute.h"

namespace {

// Each load and store has so many forms with the slot built in.
constexpr int SHORT_FORMS = 4;

bool isLoad(Opcode opcode) {
  R_ASSERT(isBetween(opcode, Opcode::ILoad, Opcode::ALoad) || isBetween(opcode, Opcode::IStore, Opcode::AStore));
  return opcode <= Opcode::ALoad;
}

Opcode firstShortFormOf(Opcode opcode) {
  return isLoad(opcode) ? Opcode::ILoad0 + SHORT_FORMS * (opcode - Opcode::ILoad)
                        : Opcode::IStore0 + SHORT_FORMS * (opcode - Opcode::IStore);
}

}  // namespace

ByteSpan ByteCodeGenerator::getCode() const {
  R_ASSERT(myOpenBranches.isEmpty());
  return myCode;
}

void ByteCodeGenerator::push(Opcode opcode, int operand) {
  push(opcode);
  pushShortValue(operand);
}

void ByteCodeGenerator::pushShortValue(int value) {
  pushByte(value >> 8);
  pushByte(value);
}

void ByteCodeGenerator::pushLocalAccess(Opcode opcode, int slot) {
  if (checkedU2(slot) < SHORT_FORMS) {
    push(firstShortFormOf(opcode) + slot);
  } else if (slot <= UINT8_MAX) {
    push(opcode);
    pushByte(slot);
  } else {
    pushWideLocalAccess(opcode, slot);
  }
}

void ByteCodeGenerator::pushWideLocalAccess(Opcode opcode, int slot) {
  push(Opcode::Wide);
  push(opcode, checkedU2(slot));
}

void ByteCodeGenerator::pushIntConstant(int value) {
  R_ASSERT(std::in_range<int16_t>(value));
  if (value >= -1 && value <= 5) {
    push(Opcode::IConst0 + value);
  } else if (std::in_range<int8_t>(value)) {
    push(Opcode::BIPush);
    pushByte(value);
  } else {
    push(Opcode::SIPush, value);
  }
}

void ByteCodeGenerator::pushPoolConstant(int poolIndex) {
  if (poolIndex > UINT8_MAX) return push(Opcode::LdcW, poolIndex);
  push(Opcode::Ldc);
  pushByte(poolIndex);
}

void ByteCodeGenerator::padToMultipleOf4(int bytesToFollow) {
  while ((length() + bytesToFollow) % 4 != 0) push(Opcode::Nop);
}

void ByteCodeGenerator::if_begin(Opcode branch) {
  myOpenBranches.push(length());
  push(branch, 0);
}

void ByteCodeGenerator::if_end() {
  const int branch = myOpenBranches.pop();
  R_ASSERT(std::in_range<int16_t>(length() - branch));
  writeBigEndian(myCode, branch + 1, 2, length() - branch);
  if (myBranchTargets.isEmpty() || myBranchTargets.peek() != length()) myBranchTargets.push(length());
}

void ByteCodeGenerator::applyTo(unsigned char* destination) const {
  std::ranges::copy(getCode(), destination);
}

void ByteCodeGenerator::applyToCodeAttribute(CodeAttribute* attribute) const {
  notNull(attribute)->setCode(getCode());
}
