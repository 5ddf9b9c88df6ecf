#include "classfile/Instructions.h"

#include <gmock/gmock.h>

#include "classfile/Detectors.h"
#include "classfile/OffsetTable.h"
#include "classfile/TypedInstructions.h"
#include "support/ClassBytes.h"
#include "support/LogCapture.h"

namespace {

using enum Opcode;
using testing::ElementsAre;

std::vector<int> fieldsOf(const std::string& code) {
  const OffsetTable table(spanOf(code));
  std::vector<int> fields;
  for (int i = 0; i < table.size(); i++) fields.push_back(table.getOffsetIndex(i));
  return fields;
}

TEST(Instructions, StepOverVariableLengths) {
  const std::string jump = u1(Goto) + u2(0);
  EXPECT_THAT(fieldsOf(u1(TableSwitch) + nops(3) + u4(0, -1, 0, 0, 0) + jump), ElementsAre(4, 16, 20, 25));
  EXPECT_THAT(fieldsOf(nops(3) + u1(TableSwitch) + u4(0, INT_MAX, INT_MIN) + jump), ElementsAre(4, 17));
  EXPECT_THAT(fieldsOf(nops(4) + u1(LookupSwitch) + nops(3) + u4(0, 0) + jump), ElementsAre(8, 17));
  EXPECT_THAT(fieldsOf(u1(Wide, IInc, Goto, Goto, Goto, Goto, Wide, ILoad, Goto, Goto, 202, 254, 255) + jump),
              ElementsAre(14));
  EXPECT_FALSE(SwitchDetector::containsSwitch(spanOf(u1(BIPush, TableSwitch))));
  EXPECT_FALSE(SwitchDetector::containsSwitch({}));
}

TEST(Instructions, RefuseCodeThatDoesNotEndProperly) {
  const LogCapture log;
  const std::string table = u1(TableSwitch) + nops(7), lookup = u1(LookupSwitch) + nops(7);
  for (const std::string& code :
       {u1(203), u1(253), u1(Nop, New, 0), u1(Wide), u1(Wide, IInc, 0, 0), table, table + u4(INT_MIN, INT_MAX),
        table + u4(0, 0x3fffffff), table + u4(0, 1, 0), lookup + u4(-1), lookup + u4(0x20000000)}) {
    EXPECT_THROW(fieldsOf(code), ZFXRuntimeException) << testing::PrintToString(code);
  }
  EXPECT_THAT(log.text(), testing::HasSubstr("Wrong instruction opcode found: 203"));
}

TEST(Instructions, TellWhichSlotsTheyWrite) {
  const std::string code = u1(ILoad1, IStore2, DStore3, AStore0, IInc, 5, 1, LStore, 6, IAStore, Wide, DStore, 1, 0,
                              Wide, ALoad, 1, 1, Wide, IInc, 1, 2, 0, 0);
  std::string stores;
  for (const Instruction& instruction : Instructions(spanOf(code))) {
    if (const auto store = instruction.store()) stores += concat(store->slot, 'x', store->slotCount, ' ');
  }
  EXPECT_EQ(stores, "2x1 3x2 0x1 5x1 6x2 256x2 258x1 ");
}

TEST(NewOpCodeDetector, ClassifiesCreationSites) {
  const std::string create = u1(New, 0, 1);
  const std::string obfuscated = create + u1(Swap, IfNe, 0, 0);
  const std::pair<std::string, NewOpCodeType> cases[] = {
      {u1(SIPush, New, NewArray), NewOpCodeType::None},
      {create + u1(Dup, Pop), NewOpCodeType::None},
      {create + u1(Dup), NewOpCodeType::Ordinary},
      {create, NewOpCodeType::Ordinary},
      {u1(NewArray, 4), NewOpCodeType::Ordinary},
      {obfuscated + create, NewOpCodeType::KnownObfuscated},
      {obfuscated + create + u1(Swap, Pop) + obfuscated, NewOpCodeType::Unexpected},
  };
  for (const auto& [code, type] : cases) {
    EXPECT_EQ(NewOpCodeDetector::getNewOpCodeType(spanOf(code)), type) << testing::PrintToString(code);
  }
}

TEST(ByteCodeGenerator, ChoosesTheShortestForms) {
  ByteCodeGenerator code;
  EXPECT_EQ(generateVariableLoad(code, "D", 3) + generateVariableLoad(code, "[D", 4), 3);
  generateVariableStore(code, "F", 255);
  generateVariableStore(code, "J", 256);
  generateVariableStore(code, "La;", 0);
  for (const int value : {-1, 5, 6, 128}) code.pushIntConstant(value);
  for (const int index : {255, 256}) code.pushPoolConstant(index);
  EXPECT_EQ(generateZeroLoad(code, "J") + generateReturn(code, "V"), 2);
  code.padToMultipleOf4(1);
  EXPECT_EQ(stringOf(code.getCode()),
            u1(DLoad3, ALoad, 4, FStore, 255, Wide, LStore, 1, 0, AStore0, IConstM1, IConst5, BIPush, 6, SIPush, 0, 128,
               Ldc, 255, LdcW, 1, 0, LConst0, Return, Nop, Nop, Nop));
}

TEST(ByteCodeGenerator, ClosesBranchesInnermostFirst) {
  const LogCapture log;
  ByteCodeGenerator code;
  EXPECT_THROW(code.if_end(), ZFXRuntimeException);
  for (const Opcode branch : {IfEq, IfNe, IfNull}) code.if_begin(branch);
  code.if_end();
  EXPECT_THROW(code.getCode(), ZFXRuntimeException);
  code.push(Nop);
  code.if_end();
  code.if_end();

  unsigned char bytes[10];
  code.applyTo(bytes);
  EXPECT_EQ(stringOf(bytes), u1(IfEq, 0, 10, IfNe, 0, 7, IfNull, 0, 3, Nop));
  EXPECT_THAT(code.getBranchTargets(), ElementsAre(9, 10));
}

}  // namespace
