#include "classfile/TypedInstructions.h"

#include "foundation/Logger.h"

namespace {

struct TypedOpcodes {
  std::string_view letters;
  Opcode load;
  Opcode store;
  Opcode zero;
  Opcode returnValue;
};

constexpr TypedOpcodes TYPED_OPCODES[] = {
    {"BCISZ", Opcode::ILoad, Opcode::IStore, Opcode::IConst0, Opcode::IReturn},
    {"J", Opcode::LLoad, Opcode::LStore, Opcode::LConst0, Opcode::LReturn},
    {"F", Opcode::FLoad, Opcode::FStore, Opcode::FConst0, Opcode::FReturn},
    {"D", Opcode::DLoad, Opcode::DStore, Opcode::DConst0, Opcode::DReturn},
    {"L[", Opcode::ALoad, Opcode::AStore, Opcode::AConstNull, Opcode::AReturn},
};

const TypedOpcodes& opcodesFor(std::string_view type, const char* complaint = "unexpected java type: ") {
  for (const TypedOpcodes& opcodes : TYPED_OPCODES) {
    if (!type.empty() && opcodes.letters.find(type[0]) != std::string_view::npos) return opcodes;
  }
  Logger::error(concat(complaint, type));
}

}  // namespace

int generateVariableLoad(ByteCodeGenerator& generator, std::string_view type, int slot) {
  generator.pushLocalAccess(opcodesFor(type).load, slot);
  return wordsOf(type);
}

void generateVariableStore(ByteCodeGenerator& generator, std::string_view type, int slot) {
  generator.pushLocalAccess(opcodesFor(type).store, slot);
}

int generateZeroLoad(ByteCodeGenerator& generator, std::string_view type) {
  generator.push(opcodesFor(type).zero);
  return wordsOf(type);
}

int generateReturn(ByteCodeGenerator& generator, std::string_view type) {
  generator.push(type.starts_with('V') ? Opcode::Return : opcodesFor(type, "unexpected return type: ").returnValue);
  return wordsOf(type);
}
