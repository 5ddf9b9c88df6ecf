#include <gmock/gmock.h>

#include <random>

#include "classfile/CodeAnalysis.h"
#include "classfile/CodeEditor.h"
#include "support/ClassBytes.h"
#include "support/LogCapture.h"

namespace {

using enum Opcode;
using Items = ClassBuilder::Items;
using testing::ElementsAre;

constexpr int NEVER = StackMapFrame::NEVER;
const VerificationType INT(VerificationTag::Integer);
const VerificationType LONG(VerificationTag::Long);

// Types are spelled by these letters in the order of their tags. An object is always of the class itself, and a digit
// is the uninitialised object of the `new` at that offset.
constexpr std::string_view TYPE_LETTERS = "_IFDJNTO";

class CodeAttributeTest : public testing::Test {
 protected:
  CodeAttribute& parse(const ClassBuilder::Body& body, const char* descriptor = "()V", const char* name = "m") {
    const std::string attribute = myBuilder.code(body);
    ClassBuilder builder = myBuilder;
    builder.addMethod(0, name, descriptor, {attribute});
    myClass = builder.parse();
    return code();
  }

  CodeAttribute& code() { return *myClass->getMethods()[0]->getCodeAttribute(); }

  // The method as it comes back from being written.
  CodeAttribute& reparsed() {
    myClass = parseClass(bytesOf(*myClass));
    return code();
  }

  std::string table(const char* name, const Items& entries) { return myBuilder.table(name, entries); }
  std::string stackMap(const Items& entries) { return table("StackMapTable", entries); }

  std::string types(std::string_view letters) {
    Items items;
    for (const char letter : letters) {
      const std::string operand = letter == 'O' ? u2(myBuilder.thisClass()) : "";
      items.push_back(std::isdigit(letter) ? u1(8) + u2(letter - '0') : u1(TYPE_LETTERS.find(letter)) + operand);
    }
    return counted(items);
  }

  std::string fullFrame(int delta, const char* locals, const char* stack = "") {
    return u1(255) + u2(delta) + types(locals) + types(stack);
  }

  static std::string spell(const VerificationTypes& list) {
    std::string text;
    for (const VerificationType type : list) {
      const bool isNew = type.getTag() == VerificationTag::Uninitialized;
      text += isNew ? std::to_string(type.getData()) : std::string(1, TYPE_LETTERS[int(type.getTag())]);
    }
    return text;
  }

  // "offset:locals/stack" for each.
  std::string frames() {
    const FrameList& list = *reparsed().getStackMapFrames();
    std::string text;
    for (int i = 1; i < list.size(); i++) {
      text += concat(i > 1 ? " " : "", list[i].offset, ':', spell(list[i].locals), '/', spell(list[i].stack));
    }
    return text;
  }

  std::vector<std::string> handlers() {
    std::vector<std::string> texts;
    for (const auto& entry : reparsed().getExceptionTable()) {
      texts.emplace_back(concat(entry.startPc, '-', entry.endPc, '>', entry.handlerPc));
    }
    return texts;
  }

  const LogCapture myLog;
  ClassBuilder myBuilder;
  std::unique_ptr<ClassFile> myClass;
};

TEST_F(CodeAttributeTest, AnInsertionMovesWhatIsAtOrBehindItOnceAndNothingElse) {
  // The same method, with `gap` bytes inserted at offset 5.
  const auto body = [&](int gap) {
    const auto variable = [](int start, int end) { return u2(start, end - start, 1, 1, 0); };
    const Items variables = {variable(0, 4), variable(2, 5 + gap), variable(0, 8 + gap), variable(5 + gap, 10 + gap)};
    const std::string lines = table("LineNumberTable", {u2(0, 1), u2(4, 2), u2(5 + gap, 3)});
    const char laterNew[] = {static_cast<char>('6' + gap), 0};
    return ClassBuilder::Body{
        .code = nops(10 + gap),
        .handlers = {u2(0, 2, 3, 0), u2(1, 5 + gap, 8 + gap, 0), u2(5 + gap, 7 + gap, 8 + gap, 0)},
        .attributes = {lines, table("LocalVariableTable", variables), table("LocalVariableTypeTable", variables), lines,
                       table("LocalVariableTable", variables),
                       stackMap({fullFrame(3, "I", laterNew), fullFrame(4 + gap, "F", "1")})}};
  };
  parse(body(3));
  const std::string expected = bytesOf(*myClass);

  parse(body(0)).setCode(spanOf(nops(13)));
  code().shiftExceptionTableAndLineNumbers(3, 5);
  EXPECT_EQ(bytesOf(*myClass), expected);

  parse(body(0)).setCode(spanOf(nops(13)));
  code().incExceptionHandlerIndex(5, 3);
  EXPECT_EQ(bytesOf(*myClass), expected);

  ByteCodeGenerator block;
  block.push(Nop, 0);
  CodeEditor editor(parse(body(0)));
  editor.insertAfter(Instruction(code().getCode(), 4), block);
  ASSERT_TRUE(editor.apply());
  EXPECT_EQ(bytesOf(*myClass), expected);
}

TEST_F(CodeAttributeTest, TheEditorPlacesEachKindOfBlock) {
  parse({.code = u1(IfEq, 0, 4, Pop, Dup, Goto) + u2(-5),
         .handlers = {u2(0, 8, 4, 0)},
         .attributes = {table("LineNumberTable", {u2(0, 1), u2(4, 2)}),
                        table("LocalVariableTable", {u2(0, 8, 1, 1, 0)})}});
  const auto block = [](Opcode opcode) {
    ByteCodeGenerator generator;
    generator.push(opcode);
    return generator;
  };
  const Instruction pop(code().getCode(), 3), dup(code().getCode(), 4);
  CodeEditor editor(code());
  const std::vector<int> blocks = {editor.append(block(IConst5)), editor.insertBefore(dup, block(IConst2)),
                                   editor.insertAfter(pop, block(IConst1)), editor.insertBefore(dup, block(IConst3)),
                                   editor.insertAtStart(block(IConst0))};
  EXPECT_THROW(editor.insertBefore(*dup.next(), block(Nop)), ZFXRuntimeException);
  EXPECT_FALSE(editor.apply(65535 - 12));
  ASSERT_TRUE(editor.apply(65535 - 13));

  EXPECT_EQ(stringOf(code().getCode()),
            u1(IConst0, IfEq, 0, 5, Pop, IConst1, IConst2, IConst3, Dup, Goto) + u2(-8) + u1(IConst5));
  std::vector<int> positions;
  for (const int id : blocks) positions.push_back(editor.positionOf(id));
  EXPECT_THAT(positions, ElementsAre(12, 6, 5, 7, 0));
  EXPECT_THAT(handlers(), ElementsAre("1-12>6"));
  const LineNumberTableAttribute& lines = *code().getLineNumberTable();
  EXPECT_THAT((std::vector{lines.getLineNumber(0), lines.getLineNumber(5), lines.getLineNumber(6)}),
              ElementsAre(1, 1, 2));
  const LocalVariable& variable = code().getLocalVariableTable()->getLocalVariables()[0];
  EXPECT_EQ(std::pair(variable.getStartPc(), variable.getLength()), std::pair(0, 12));

  CodeEditor misaligning(parse({u1(LookupSwitch) + nops(11)}));
  misaligning.insertAtStart(block(Nop));
  EXPECT_THROW(misaligning.apply(), ZFXRuntimeException);
}

// A return throws nothing that its method could catch, but code before it can.
TEST_F(CodeAttributeTest, NoHandlerProtectsWhatRunsBeforeAReturn) {
  parse({.code = u1(Nop, AThrow, IReturn, Nop, Return, Pop),
         .handlers = {u2(0, 5, 5, 0), u2(2, 3, 5, 0), u2(1, 2, 5, 0)}});
  ByteCodeGenerator block;
  block.push(IConst0);
  CodeEditor editor(code());
  for (const int pc : {1, 2, 4, 4}) editor.insertBefore(Instruction(code().getCode(), pc), block);
  ASSERT_TRUE(editor.apply());
  EXPECT_EQ(stringOf(code().getCode()), u1(Nop, IConst0, AThrow, IConst0, IReturn, Nop, IConst0, IConst0, Return, Pop));
  EXPECT_THAT(handlers(), ElementsAre("0-3>9", "4-6>9", "8-9>9", "4-5>9", "1-3>9"));

  // Each of these ranges falls into one piece for each return.
  std::string returns(256, static_cast<char>(Return));
  CodeEditor cutting(parse({.code = returns, .handlers = Items(256, u2(0, 256, 0, 0))}));
  for (int pc = 0; pc < 256; pc++) cutting.insertBefore(Instruction(code().getCode(), pc), block);
  EXPECT_FALSE(cutting.apply());
  EXPECT_EQ(stringOf(code().getCode()), returns);
  EXPECT_EQ(code().getExceptionTable().size(), 256);
}

// In a constructor, whose `this` is T until its super() call.
TEST_F(CodeAttributeTest, StraightCodeShowsTheTypesThatItStores) {
  const std::string create = u1(New) + u2(myBuilder.type("java/lang/Object")) + u1(Dup, InvokeSpecial) +
                             u2(myBuilder.methodRef("java/lang/Object", "<init>", "()V"));
  const std::string strings = u1(IConst1, ANewArray) + u2(myBuilder.type("java/lang/String"));
  const std::pair<std::string, const char*> cases[] = {
      {u1(IConst1, IStore1, LConst1, LStore2, AConstNull, AStore1), "TNJ_"},
      {u1(LConst0, LStore1, IConst0, IStore2), "T_I"},
      {u1(AConstNull, IConst0, Swap, AStore1, Pop), "TN"},
      {u1(IConst0, AConstNull, DupX1, AStore1, Pop, Pop), "TN"},
      {u1(AConstNull, LConst0, Dup2X1, LStore1, AStore3, Pop2), "TJ_N"},
      {u1(ILoad0 + 1, IConst2, IAdd, AConstNull, AStore2, IStore1), "TIN"},
      {create + u1(AStore1), "TO"},
      {strings + u1(AStore2), "TIO"},
      {strings + u1(IConst0, AALoad, AStore1), "TO"},
      // Not known, or not straight.
      {u1(ALoad3, AStore1), nullptr},
      {u1(ALoad0, AStore1), nullptr},
      {u1(New) + u2(myBuilder.type("java/lang/Object")) + u1(AStore1), nullptr},
      {u1(IConst0, IfEq) + u2(3) + u1(Nop), nullptr},
  };
  for (const auto& [code, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(code));
    CodeAttribute& parsed = parse({.code = code + u1(Return)}, "(I)V", "<init>");
    const std::optional<VerificationTypes> slots = localsOfStraightCode(*myClass, parsed, code.size());
    EXPECT_EQ(slots ? spell(*slots) : "none", expected ? expected : "none");
  }
  const std::string element = strings + u1(IConst0, AALoad, AStore1);
  parse({.code = element + u1(Return)}, "()V", "<init>");
  const VerificationType stored = (*localsOfStraightCode(*myClass, code(), element.size()))[1];
  EXPECT_EQ(myClass->getConstantPool().getClassName(stored.getData()), "java/lang/String");

  parse({.code = u1(Nop, Return), .handlers = {u2(0, 1, 1, 0)}}, "()V", "<init>");
  EXPECT_FALSE(localsOfStraightCode(*myClass, code(), 1).has_value());
}

TEST_F(CodeAttributeTest, ImpossibleOffsetsAreErrorsBeforeAnyEdit) {
  const std::string valid = u1(SIPush, 0, 0, Return);
  const ClassBuilder::Body bodies[] = {
      {u1(Goto, 0, 1)},
      {u1(Goto, 0, 3)},
      {u1(Goto) + u2(-1)},
      {u1(Nop, GotoW) + u4(INT_MAX)},
      {u1(LookupSwitch) + nops(3) + u4(0, 1, 0, 99)},
      {.code = valid, .handlers = {u2(1, 3, 3, 0)}},
      {.code = valid, .handlers = {u2(0, 5, 3, 0)}},
      {.code = valid, .handlers = {u2(0, 4, 4, 0)}},
      {.code = valid, .attributes = {table("LineNumberTable", {u2(5, 1)})}},
      {.code = valid, .attributes = {table("LocalVariableTypeTable", {u2(3, 2, 1, 1, 0)})}},
      {.code = valid, .attributes = {stackMap({u1(4)})}},
      {.code = valid, .attributes = {stackMap({fullFrame(3, "", "9")})}},
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(&body - bodies);
    parse(body);
    EXPECT_THROW(CodeEditor{code()}, ZFXRuntimeException);
    EXPECT_THROW(code().setCode(spanOf(nops(100))), ZFXRuntimeException);
  }
}

TEST_F(CodeAttributeTest, MalformedOrExplosiveFramesAreErrors) {
  Items explosive(60000, u1(0));
  explosive[0] = fullFrame(0, std::string(65535, 'I').c_str());
  for (const Items& entries : {Items{u1(128)}, Items{u1(246, 0, 0)}, Items{u1(64, 9)}, Items{u1(249, 0, 0)},
                               Items{u1(0, 0)}, Items(40000, u1(251, 255, 255)), explosive}) {
    EXPECT_THROW(parse({.code = nops(65535), .attributes = {stackMap(entries)}}), ZFXRuntimeException);
  }

  parse({.code = nops(65535), .maxLocals = 65000, .attributes = {stackMap(Items(60000, u1(0)))}});
  code().addLocalVariableToTable(INT, true);
  EXPECT_THROW(code().applyAddedVariables(0), ZFXRuntimeException);
}

TEST_F(CodeAttributeTest, LimitsGrowTo65535AndNeverShrink) {
  parse({.code = nops(1), .maxStack = 40000, .maxLocals = 65533});
  code().ensureStackCapacity(5);
  EXPECT_TRUE(code().hasRoomFor(25535, 2));
  EXPECT_FALSE(code().hasRoomFor(25536, 0) || code().hasRoomFor(0, 3));
  code().incMaxStackCount(25535);
  EXPECT_EQ(code().addLocalVariableToTable(INT, true), 65533);

  EXPECT_THROW(code().incMaxStackCount(1), ZFXRuntimeException);
  EXPECT_THROW(code().ensureStackCapacity(65536), ZFXRuntimeException);
  EXPECT_THROW(code().addLocalVariableToTable(LONG, true), ZFXRuntimeException);
  EXPECT_EQ(reparsed().getMaxStack(), 65535);
  EXPECT_EQ(code().getMaxLocals(), 65534);
}

TEST_F(CodeAttributeTest, LookupsAgreeWithAWalkThroughTheTables) {
  std::mt19937 random(1);
  for (int round = 0; round < 50; round++) {
    std::vector<std::pair<int, int>> ranges;
    Items entries, lines;
    for (int i = 0; i < round % 10; i++) {
      const int start = random() % 20, end = start + 1 + random() % 10;
      ranges.emplace_back(start, end);
      entries.push_back(u2(start, end, i, 0));
      lines.push_back(u2(start, i + 1));
    }
    parse({.code = nops(30), .handlers = entries, .attributes = {table("LineNumberTable", lines)}});

    for (const int shift : {0, 1}) {
      code().shiftExceptionTableAndLineNumbers(shift, 0);
      for (int pc = 0; pc < 32; pc++) {
        const auto handler = std::ranges::find_if(ranges, [&](auto r) { return r.first <= pc && pc < r.second; });
        const auto laterLine = std::ranges::find_if(ranges, [&](auto r) { return r.first > pc; });
        ASSERT_EQ(code().findHandlerIndexForInstruction(pc + shift),
                  handler == ranges.end() ? -1 : handler - ranges.begin() + shift);
        ASSERT_EQ(code().getLineNumberTable()->getLineNumber(pc + shift), laterLine - ranges.begin());
      }
    }
  }
}

TEST_F(CodeAttributeTest, AddedHandlersRankByTheirRangeAndSeeOnlyKeptLocals) {
  parse({.code = nops(80), .handlers = {u2(5, 8, 41, 0), u2(0, 50, 60, 0), u2(2, 12, 40, 0)}}, "(JDI)V", "<init>");
  EXPECT_EQ(code().getCorrectExceptionHandlerIndex(5), 12);
  EXPECT_EQ(code().getCorrectExceptionHandlerIndex(50), 80);

  const VerificationType caught("LSample;", *myClass);
  code().setKeptLocals(std::vector{0, 2});
  code().addExceptionHandler(0, 50, 70, caught);
  code().setKeptLocals(std::vector{3});
  code().addExceptionHandler(4, 9, 30, caught);
  EXPECT_THAT(handlers(), ElementsAre("5-8>41", "4-9>30", "0-50>60", "2-12>40", "0-50>70"));
  EXPECT_EQ(frames(), "30:_____I/O 70:O__D_/O");

  code().resetForEmptyMethodBody(1, 2);
  EXPECT_EQ(frames(), "");
  EXPECT_THAT(handlers(), ElementsAre());
}

TEST_F(CodeAttributeTest, FramesAreWrittenInTheirShortestForm) {
  const std::pair<std::string, std::string> cases[] = {
      {fullFrame(63, "OIJF"), u1(63)},
      {fullFrame(64, "OIJF"), u1(251, 0, 64)},
      {fullFrame(63, "OIJF", "N"), u1(127, 5)},
      {fullFrame(64, "OIJF", "N"), u1(247, 0, 64, 5)},
      {fullFrame(0, "O"), u1(248, 0, 0)},
      {fullFrame(0, "OIJFDII"), u1(254, 0, 0, 3, 1, 1)},
      {fullFrame(0, ""), fullFrame(0, "")},
      {fullFrame(0, "OIJFIIII"), fullFrame(0, "OIJFIIII")},
      {fullFrame(0, "OIJ", "I"), fullFrame(0, "OIJ", "I")},
      {fullFrame(0, "OFJF"), fullFrame(0, "OFJF")},
  };
  for (const auto& [read, written] : cases) {
    parse({.code = nops(70), .attributes = {stackMap({read})}}, "(IJF)V");
    EXPECT_THAT(bytesOf(*myClass), testing::EndsWith(stackMap({written}) + u2(0)));
  }
}

TEST_F(CodeAttributeTest, BranchTargetsGetFramesFromThoseBeforeThem) {
  parse({.code = nops(30), .attributes = {stackMap({fullFrame(5, "T__IF"), fullFrame(9, "OJI", "N")})}}, "(JI)V",
        "<init>");
  code().setKeptLocals(std::vector{0, 2});
  code().addStackMapFrames(std::vector{1, 2, 13, 18}, 2, {}, 3, false);
  code().addStackMapFrames(std::vector{7, 22}, 0, INT, NEVER, true);
  code().addStackMapFrames(std::vector{25}, 0, {}, NEVER, true, code().getKnownTypesForExceptionHandler(5));
  EXPECT_EQ(frames(), "3:TJI/ 4:OJI/ 5:T__IF/ 7:T__I_/I 15:OJI/N 20:OJI/ 22:O__I/I 25:T__IF/");

  EXPECT_EQ(code().getKnownTypesForExceptionHandler(0), nullptr);
  EXPECT_TRUE(code().getKnownTypesForExceptionHandler(6)->isEmpty());
}

TEST_F(CodeAttributeTest, AddedVariablesReachLaterFramesOrAreGivenBack) {
  parse({.code = nops(9), .maxLocals = 5, .attributes = {stackMap({fullFrame(1, "O"), fullFrame(0, "OJ")})}});
  EXPECT_EQ(code().addLocalVariableToTable(LONG, false), 5);
  EXPECT_EQ(code().addLocalVariableToTable(LONG, true), 7);
  code().addLocalVariableToTable(INT, false);
  code().applyAddedVariables(2);
  code().addLocalVariableToTable(LONG, true);
  code().rollbackAddedVariables();
  code().applyAddedVariables(0);
  EXPECT_EQ(frames(), "1:O/ 2:OJ____J/");
  EXPECT_EQ(code().getMaxLocals(), 10);

  myBuilder = ClassBuilder("Sample", 49);
  parse({nops(9)}).addLocalVariableToTable(LONG, true);
  code().rollbackAddedVariables();
  code().addStackMapFrames(std::vector{1}, 0, {}, NEVER, false);
  EXPECT_EQ(reparsed().getMaxLocals(), 4);
  EXPECT_EQ(code().findAttribute("StackMapTable"), nullptr);
}

TEST_F(CodeAttributeTest, WipedVariablesComeBackFromKeptLocalsAndHandlers) {
  parse({.code = nops(9),
         .handlers = {u2(3, 4, 5, 0)},
         .attributes = {stackMap(
             {fullFrame(1, ""), fullFrame(0, "O_I_F"), fullFrame(0, "___F"), fullFrame(1, "OJIN", "O")})}},
        "(JI)V", "<init>");
  EXPECT_FALSE(code().tryRestoreWipedVariablesInStackMapTable(1));
  code().setKeptLocals(std::vector{0, 1});
  EXPECT_TRUE(code().tryRestoreWipedVariablesInStackMapTable(1));
  EXPECT_FALSE(code().tryRestoreWipedVariablesInStackMapTable(1));
  EXPECT_EQ(frames(), "1:TJ/ 2:O_I_F/ 3:OJFN/ 5:OJIN/O");
}

TEST_F(CodeAttributeTest, CopiesOfNewObjectsEnterFramesWhereverTheyLie) {
  parse({.code = nops(9), .attributes = {stackMap({fullFrame(7, "1", "1I"), fullFrame(0, "", "I112J3")})}});
  code().duplicateUninitializedStackMapFramesItem(std::vector{1, 3});
  EXPECT_EQ(frames(), "7:1/11I 8:/I1112J33");
}

}  // namespace
