#include "classfile/Detectors.h"

#include "classfile/Instructions.h"

namespace {

bool is(const std::optional<Instruction>& instruction, Opcode opcode) {
  return instruction && instruction->opcode() == opcode;
}

NewOpCodeType classify(const Instruction& instruction) {
  switch (instruction.opcode()) {
    case Opcode::New: {
      const std::optional<Instruction> next = instruction.next();
      if (is(next, Opcode::Swap)) {
        return is(next->next(), Opcode::IfNe) ? NewOpCodeType::KnownObfuscated : NewOpCodeType::Unexpected;
      }
      return is(next, Opcode::Dup) && is(next->next(), Opcode::Pop) ? NewOpCodeType::None : NewOpCodeType::Ordinary;
    }
    case Opcode::NewArray:
    case Opcode::ANewArray:
    case Opcode::MultiANewArray:
      return NewOpCodeType::Ordinary;
    default:
      return NewOpCodeType::None;
  }
}

}  // namespace

bool SwitchDetector::containsSwitch(ByteSpan code) {
  for (const Instruction& instruction : Instructions(code)) {
    if (instruction.isSwitch()) return true;
  }
  return false;
}

NewOpCodeType NewOpCodeDetector::getNewOpCodeType(ByteSpan code) {
  NewOpCodeType worst = NewOpCodeType::None;
  for (const Instruction& instruction : Instructions(code)) {
    worst = std::max(worst, classify(instruction));
    if (worst == NewOpCodeType::Unexpected) break;
  }
  return worst;
}
