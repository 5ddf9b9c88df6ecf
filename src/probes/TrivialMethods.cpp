#include "probes/TrivialMethods.h"

#include "classfile/Instructions.h"
#include "options/Options.h"

namespace {

constexpr int MAX_TRIVIAL_LENGTH = 32;

enum Reason : int { TRIVIAL = 0, ALL_METHODS_WANTED = -1, TOO_LONG = -2, HAS_LOOP = -3 };

bool isTrivial(Opcode opcode) {
  using enum Opcode;
  return isBetween(opcode, Nop, DMul) || isBetween(opcode, INeg, Goto) || isBetween(opcode, IReturn, PutField) ||
         isBetween(opcode, CheckCast, InstanceOf) || isBetween(opcode, IfNull, GotoW) || opcode == ArrayLength ||
         opcode == Wide;
}

int findReasonToInstrument(const CodeAttribute& code) {
  static const bool wantsAllMethods = ourOptions.isInternalOption("_instrument_all_methods");
  if (wantsAllMethods) return ALL_METHODS_WANTED;
  if (code.getCodeLength() > MAX_TRIVIAL_LENGTH) return TOO_LONG;
  for (const Instruction& instruction : Instructions(code.getCode())) {
    if (!isTrivial(instruction.opcode())) return static_cast<int>(instruction.opcode());
    if (instruction.isBranch() && instruction.jump(0).distance < 0) return HAS_LOOP;
  }
  return TRIVIAL;
}

}  // namespace

bool shouldSkipInstrumentationForTracingAndAllocation(const MethodInfo& method, int* reason) {
  const int found = findReasonToInstrument(*notNull(method.getCodeAttribute()));
  if (reason != nullptr) *reason = found;
  return found == TRIVIAL;
}
