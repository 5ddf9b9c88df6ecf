#include "classfile/OffsetTable.h"

#include "classfile/Format.h"
#include "classfile/Instructions.h"
#include "classfile/Relocation.h"

OffsetTable::OffsetTable(ByteSpan code) {
  for (const Instruction& instruction : Instructions(code)) {
    for (int i = 0; i < instruction.jumpCount(); i++) {
      const Instruction::Jump jump = instruction.jump(i);
      addOffsetToTable(instruction.pc(), jump.fieldPc, jump.isShort);
    }
  }
}

void OffsetTable::addOffsetToTable(int instructionIndex, int offsetIndex, bool isShort) {
  R_ASSERT(instructionIndex >= 0 && offsetIndex >= 1);
  myElements.push({instructionIndex, offsetIndex, isShort});
}

bool updateAllOffsets(const OffsetTable& table, std::span<unsigned char> code, std::span<const int> positionMap) {
  const Relocation moved(positionMap);
  for (int i = 0; i < table.size(); i++) {
    const int from = table.getInstructionIndex(i);
    const int field = table.getOffsetIndex(i);
    const bool isShort = table.isShort(i);
    const int target = checkedU2(int64_t{from} + (isShort ? readInt2(code, field) : readInt4(code, field)));
    const int distance = moved(target) - moved(from);
    if (isShort && !std::in_range<int16_t>(distance)) return false;
    writeBigEndian(code, field, isShort ? 2 : 4, distance);
  }
  return true;
}
