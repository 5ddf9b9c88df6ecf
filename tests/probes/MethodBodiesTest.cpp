#include <gtest/gtest.h>

#include "classfile/CodeAnalysis.h"
#include "probes/EmptyCallbacks.h"
#include "probes/TrivialMethods.h"
#include "support/ClassBytes.h"

namespace {

using enum Opcode;

TEST(TrivialMethods, AreShortAndNeitherLoopNorCallNorThrow) {
  const std::pair<std::string, int> cases[] = {
      {nops(31) + u1(Return), 0},
      {nops(32) + u1(Return), -2},
      {u1(Wide, IInc) + u2(0, 1) + u1(ILoad0, IfEq) + u2(3) + u1(GetStatic, 0, 1, ArrayLength, IReturn), 0},
      {u1(Nop, Goto) + u2(-1), -3},
      {u1(Nop, GotoW) + u4(-1), -3},
      {u1(ILoad0, ILoad0, IDiv, IReturn), static_cast<int>(IDiv)},
      {u1(InvokeStatic, 0, 1, IReturn), static_cast<int>(InvokeStatic)},
      {u1(AConstNull, AThrow), static_cast<int>(AThrow)},
  };
  for (const auto& [code, expectedReason] : cases) {
    const auto classFile = ClassBuilder().addRun({code}).parse();
    int reason = 1;
    EXPECT_EQ(shouldSkipInstrumentationForTracingAndAllocation(*classFile->getMethods()[0], &reason),
              expectedReason == 0);
    EXPECT_EQ(reason, expectedReason);
  }
}

TEST(StackDepths, FollowJumpsAndHandlersWhereTheFramesAreMissing) {
  // try { return x != 0 ? 1 : 0; } catch (Throwable e) { return 2; }
  const std::string code =
      u1(ILoad0, IfEq) + u2(7) + u1(IConst1, Goto) + u2(4) + u1(IConst0, IReturn, IConst2, Swap, Pop, IReturn);
  const auto classFile = ClassBuilder().addRun({.code = code, .handlers = {u2(0, 9, 10, 0)}}).parse();
  const RVector<int> depths = computeStackDepths(*classFile, *classFile->getMethods()[0]->getCodeAttribute());
  EXPECT_EQ(depths[9], 1);
  EXPECT_EQ(depths[13], 1);
}

TEST(EmptyMethodBody, ReturnsZeroAndKeepsTheRightConstructorCall) {
  ClassBuilder builder;
  const auto constructorCall = [&](int type, const char* descriptor) {
    const int nameAndType = builder.constant(u1(12) + u2(builder.text("<init>"), builder.text(descriptor)));
    return u1(InvokeSpecial) + u2(builder.constant(u1(10) + u2(type, nameAndType)));
  };
  const std::string otherObject = u1(New) + u2(builder.thisClass()) + constructorCall(builder.thisClass(), "()V");
  const std::string thisCall = constructorCall(builder.thisClass(), "(J[I)V");
  builder.addMethod(0, "<init>", "(D)V",
                    {builder.code({otherObject + u1(ALoad0, LConst1, AConstNull) + thisCall + u1(Nop, Return), 9, 9})});
  builder.addRun({u1(ILoad0, IReturn)});
  builder.addMethod(0, "<init>", "()V", {builder.code({otherObject + u1(Return)})});
  const auto classFile = builder.parse();

  const auto emptied = [&](int index) {
    MethodInfo& method = *classFile->getMethods()[index];
    setEmptyMethodBody(*classFile, method);
    const CodeAttribute& code = *method.getCodeAttribute();
    return std::tuple(stringOf(code.getCode()), code.getMaxStack(), code.getMaxLocals());
  };
  EXPECT_EQ(emptied(0), std::tuple(u1(ALoad0, LConst0, AConstNull) + thisCall + u1(Return), 4, 3));
  EXPECT_EQ(emptied(1), std::tuple(u1(IConst0, IReturn), 1, 1));
  EXPECT_THROW(emptied(2), ZFXRuntimeException);
}

}  // namespace
