// Woven code at work. The programs check what their probes are told.

#include <gmock/gmock.h>

#include <regex>

#include "db/Records.h"
#include "support/ClassBytes.h"
#include "support/Jvm.h"
#include "support/Snapshot.h"
#include "support/Transparency.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using enum Opcode;

class Weaving : public testing::Test {
 protected:
  Weaving() { jvm.vmOption("-Xverify:all"); }

  Jvm jvm;
};

TEST_F(Weaving, EveryKindOfParameterGetsItsValue) {
  EXPECT_TRUE(jvm.agent().run("weaving.Arguments"));
}

TEST_F(Weaving, CallbacksReplaceOutcomesOnlyWhileTheProbeIsOn) {
  EXPECT_TRUE(jvm.agent().run("weaving.Outcomes"));
}

TEST_F(Weaving, ProbesHearOfTheirOwnMethodsAndReceivers) {
  ASSERT_TRUE(jvm.agent("debug=bci,onexit=snapshot").run("weaving.Receivers"));
  const std::string log = jvm.log();
  for (const char* line : {
           "instrumented by probe: weaving/Receivers$Outer -> weaving.Receivers$Plain.countDown(int) int",
           "-skip probe for synthetic: weaving.Receivers$Plain.compareTo(java.lang.Object) int",
           "Warning: weaving.Receivers$Plain.readAnything() not instrumented by probe "
           "weaving.Receivers$Probes$Throwing because probe callbacks throw exceptions non-thrown in the method",
           "warning: weaving.Receivers$Base.<init>(long) not instrumented by probe weaving.Receivers$Probes$OfMarked "
           "because it stores local variables before the 'super' or 'this' call",
       }) {
    EXPECT_THAT(log, HasSubstr(line));
  }
  const Snapshot snapshot = snapshotOf(jvm);
  EXPECT_EQ(countMethods(snapshot, METHOD_WOVEN_BY_PROBE, "weaving.Receivers$Base"), 2);
  EXPECT_EQ(countMethods(snapshot, METHOD_WOVEN_BY_PROBE, "weaving.Receivers$Root"), 0);
}

TEST_F(Weaving, EveryVariantOfTheListenerTemplateRecords) {
  ASSERT_TRUE(jvm.agent("onexit=snapshot").allowLoggedErrors().run("weaving.Listeners"));
  std::vector<std::string> rows;
  for (const auto& row : snapshotOf(jvm).eventsOf("Listened Calls")) {
    EXPECT_EQ(row.text("Method"), "weaving.Listeners.first");
    EXPECT_GE(row.number("uptime_ns.end"), row.number("uptime_ns"));
    const bool failed = row.text("exception_str") == "java.lang.IllegalStateException";
    rows.push_back(row.text("Event") + '(' + row.text("Parameters") + (failed ? ")!" : ")"));
  }
  EXPECT_THAT(rows, ElementsAre("call(1, text)", "call(-1, weaving.Listeners)!",  //
                                "call()", "call()!",                              //
                                "enter(1, text)", "return(1, text)", "enter(-1, weaving.Listeners)",
                                "exception(-1, weaving.Listeners)!",  //
                                "enter()", "return()", "enter()", "exception()!"));
}

TEST_F(Weaving, AJavaHalfFromOutsideBringsItsOwnTemplate) {
  const TempDirectory javaHalf;
  Process unzip({.arguments = {build::JDK / "bin/jar", "xf", build::JAVA_HALF}, .directory = javaHalf.path()});
  ASSERT_EQ(unzip.wait().exitCode, 0);
  const auto file = javaHalf / "com/quorvex/probes/triggers/MethodListenerProbe.class";
  const std::string other = contentsOf(build::PROGRAM_CLASSES / "weaving/Listeners.class");

  jvm.agent("_agent_cp=" + javaHalf.path().string()).allowLoggedErrors();
  const std::pair<std::string, const char*> cases[] = {
      {other, "this class"},
      {other.substr(0, 100), "method listener template is invalid"},
      {"", "assertion failed in native code; see agent log for detail"},
  };
  for (const auto& [bytes, answer] : cases) {
    putFile(file, bytes);
    ASSERT_TRUE(jvm.run("weaving.Listeners", {"print"}));
    EXPECT_EQ(jvm.out(), answer);
  }
}

// The two loaders define one class each of the same name, of which only one is left alone.
TEST(LoaderReach, AClassWhoseLoaderSeesOnlyJavaKeepsItsBytes) {
  Jvm bare;
  ASSERT_TRUE(bare.run("weaving.Isolated"));
  ASSERT_EQ(bare.out(), "BundleLoader: 1 4 9 16 25\nChildLoader: 1 4 9 16 25\n");

  const std::regex changed(R"(: weaving\.Isolated\$Task(?: \d+ms)?\n)");
  const std::regex unchanged(R"(: weaving\.Isolated\$Task(?: \d+ms)? SAME\n)");
  const auto count = [](const std::string& text, const std::regex& line) {
    return std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator());
  };
  const auto warning = [](const char* unreached) {
    return std::string(
               "warning: the class loader weaving.Isolated$BundleLoader of weaving.Isolated$Task cannot load ") +
           unreached + ", so no code that calls it is woven into the classes that it defines; to change that, ";
  };
  struct Case {
    const char* agent;
    Jvm::Arguments arguments;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"probe", {"probe"}, {warning("weaving.Isolated$Probe") + "let it delegate that package to a loader"}},
      {"tracing,alloc", {}, {warning("com.quorvex.runtime.Callback") + "let it delegate com.quorvex.* to the boot"}},
  };
  for (const Case& each : cases) {
    Jvm jvm;
    const std::string agent = each.agent;
    if (agent == "probe") {
      jvm.agent("debug=bci");
    } else {
      jvm.testAgent(agent, "debug=bci");
    }
    ASSERT_TRUE(jvm.vmOption("-Xverify:all").run("weaving.Isolated", each.arguments)) << agent;
    EXPECT_EQ(jvm.out(), bare.out()) << agent;
    const std::string log = jvm.log();
    EXPECT_EQ(count(log, changed), 1) << agent;
    EXPECT_EQ(count(log, unchanged), 1) << agent;
    for (const std::string& line : each.warnings) EXPECT_THAT(log, HasSubstr(line)) << agent;
  }
}

// A class with a constructor and an `int call(int)`, which needs a test of the receiver at run time.
class MadeClass : public ClassBuilder {
 public:
  explicit MadeClass(const std::string& name, int version = 52) : ClassBuilder("made/" + name, version), name(name) {
    interfaces = {u2(type("java/io/Externalizable"))};
    const int nameAndType = constant(u1(12) + u2(text("<init>"), text("()V")));
    superCall = u1(InvokeSpecial) + u2(constant(u1(10) + u2(type("java/lang/Object"), nameAndType)));
    constructor = {u1(ALoad0) + superCall + u1(Return)};
  }

  std::string frames(const Items& entries) { return table("StackMapTable", entries); }

  const std::string name;
  std::string superCall;
  Body constructor;
  Body call = {u1(ILoad1, IReturn)};
};

// Code that javac does not write.
class WeavingByHand : public Weaving {
 protected:
  static constexpr const char* BOTH_WOVEN = "[<init>, call, true, 5, 5]";
  static constexpr const char* CONSTRUCTOR_LEFT = "[call, true, 5, 5]";
  static constexpr const char* CALL_LEFT = "[<init>]";

  // Every call(5) returns 5.
  void add(MadeClass& made, const char* heard, const std::string& logged = "") {
    made.addMethod(ACC_PUBLIC, "<init>", "()V", {made.code(made.constructor)});
    made.addMethod(ACC_PUBLIC, "call", "(I)I", {made.code(made.call)});
    putFile(myDirectory / "made" / (made.name + ".class"), made.bytes());
    myNames.push_back("made." + made.name);
    myExpected += myNames.back() + " 5 " + heard + '\n';
    myLogged.push_back(logged);
  }

  void addRefused(MadeClass& made, const char* heard, const std::string& reason) {
    const char* method = heard == CALL_LEFT ? ".call(int)" : ".<init>()";
    add(made, heard,
        "warning: made." + made.name + method + " not instrumented by probe weaving.HandMade$Probe because " + reason);
  }

  void TearDown() override {
    ASSERT_TRUE(jvm.agent().classPath(myDirectory.path()).run("weaving.HandMade", myNames));
    EXPECT_EQ(jvm.out(), myExpected);
    const std::string log = jvm.log();
    for (const std::string& line : myLogged) EXPECT_THAT(log, HasSubstr(line));
  }

 private:
  TempDirectory myDirectory;
  Jvm::Arguments myNames;
  std::string myExpected;
  std::vector<std::string> myLogged;
};

constexpr int FULL_FRAME = 255;
constexpr int TOP = 0;
constexpr int INTEGER = 1;
constexpr int OBJECT = 7;

TEST_F(WeavingByHand, OptimisedAndOldCodeIsWoven) {
  MadeClass reused("ReusesThis");
  reused.call = {u1(ILoad1, I2L, LStore0, LLoad0, L2I, IReturn)};
  add(reused, BOTH_WOVEN);

  MadeClass wiped("DropsDeadLocals");
  wiped.call = {u1(ILoad1, Goto) + u2(3) + u1(IReturn)};
  wiped.call.attributes = {wiped.frames({u1(FULL_FRAME) + u2(4, 0, 1) + u1(INTEGER)})};
  add(wiped, BOTH_WOVEN, "smt_restore applied: made.DropsDeadLocals.call(int)");

  // Two handlers protect the return, and each needs another local.
  MadeClass live("LiveLocals");
  const std::string caught = u2(1) + u1(OBJECT) + u2(live.type("java/lang/Throwable"));
  live.call.code = u1(IConst0, IStore2, IConst0, IStore3, ILoad1, IReturn, AThrow, AThrow);
  live.call.handlers = {u2(4, 6, 6, live.type("java/lang/Error")), u2(4, 6, 7, 0)};
  live.call.attributes = {live.frames({u1(FULL_FRAME) + u2(6, 3) + u1(TOP, TOP, INTEGER) + caught,
                                       u1(FULL_FRAME) + u2(0, 4) + u1(TOP, TOP, TOP, INTEGER) + caught})};
  add(live, BOTH_WOVEN);

  // Its own handler protects all of it, and must still come before ours.
  MadeClass guarded("AllProtected", 49);
  guarded.call = {u1(AConstNull, AThrow, Pop, ILoad1, IReturn)};
  guarded.call.handlers = {u2(0, 5, 2, 0)};
  add(guarded, BOTH_WOVEN);

  // Too old for a class constant, and for frames, so the spare operand does no harm.
  MadeClass old("Subroutine", 46);
  old.call = {u1(Jsr) + u2(6) + u1(ILoad1, ILoad1, IReturn, AStore2, Ret, 2)};
  add(old, BOTH_WOVEN);

  MadeClass wide("WideSlots", 50);
  wide.call.maxStack = 1;
  wide.call.maxLocals = 300;
  add(wide, BOTH_WOVEN);
}

TEST_F(WeavingByHand, WhatCannotBeWovenIsLeftAsItWas) {
  MadeClass tooLong("TooLong");
  tooLong.call.code.insert(0, nops(65520));
  addRefused(tooLong, CALL_LEFT, "resulting bytecode is too long (A)");

  MadeClass farJump("FarJump", 49);
  farJump.call = {u1(ILoad1, IfNe) + u2(32765) + u1(IConst0, IReturn) + nops(32760) + u1(ILoad1, IReturn)};
  addRefused(farJump, CALL_LEFT, "resulting bytecode is too long (B)");

  MadeClass full("NoSlotLeft");
  full.call.maxLocals = 65535;
  jvm.vmOption("-Xss8m");
  addRefused(full, CALL_LEFT, "its stack or its locals are too large");

  MadeClass spare("SpareAtReturn");
  spare.call = {u1(LConst0, ILoad1, IReturn)};
  addRefused(spare, CALL_LEFT, "it leaves values on the operand stack");

  MadeClass copied("SpareAfterSuper");
  copied.constructor = {u1(ALoad0, Dup) + copied.superCall + u1(Pop, Return)};
  addRefused(copied, CONSTRUCTOR_LEFT, "it leaves values on the operand stack");

  MadeClass spanned("RangeOverSuper", 49);
  spanned.constructor.code += u1(AThrow);
  spanned.constructor.handlers = {u2(0, 5, 5, 0)};
  addRefused(spanned, CONSTRUCTOR_LEFT, "an exception range or a jump spans the 'super' or 'this' call");

  MadeClass twice("TwoSuperCalls", 49);
  twice.constructor.code = u1(IConst0, IfEq) + u2(8) + twice.constructor.code + twice.constructor.code;
  addRefused(twice, CONSTRUCTOR_LEFT, "an exception range or a jump spans the 'super' or 'this' call");

  MadeClass cleared("ClearsThis");
  cleared.constructor = {u1(ALoad0) + cleared.superCall + u1(IConst0, IStore0, Return)};
  addRefused(cleared, CONSTRUCTOR_LEFT, "the constructor overwrites 'this'");

  MadeClass chooses("SwitchBeforeSuper", 49);
  chooses.constructor.code.insert(0, u1(IConst0, LookupSwitch, 0, 0) + u4(11, 0));
  add(chooses, CONSTRUCTOR_LEFT,
      "warning: no 'super' or 'this' call in a constructor: made.SwitchBeforeSuper.<init>()");
}

}  // namespace
