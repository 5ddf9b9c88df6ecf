// Woven code at work. The programs check what their probes are told.

#include <gmock/gmock.h>

#include <regex>

#include "db/Records.h"
#include "support/ClassBytes.h"
#include "support/Jvm.h"
#include "support/Snapshot.h"
#include "support/Texts.h"
#include "support/Transparency.h"

namespace {

using testing::AnyOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using enum Opcode;
namespace fs = std::filesystem;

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
           "warning: weaving.Receivers$Built.<init>(int) not instrumented by probe weaving.Receivers$Probes$OfMarked "
           "because it stores local variables before the 'super' or 'this' call",
       }) {
    EXPECT_THAT(log, HasSubstr(line));
  }
  const Snapshot snapshot = snapshotOf(jvm);
  EXPECT_EQ(countMethods(snapshot, METHOD_WOVEN_BY_PROBE, "weaving.Receivers$Base"), 3);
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

// For the programs that wait until the classes of their new loaders are woven (Calls.awaitWoven).
Jvm& awaitingWeaving(Jvm& jvm) {
  return jvm.watchingWovenBytes("weaving/,made/");
}

// The two loaders define one class each of the same name, and one of them delegates nothing but java.*, as a bundle's
// loader does: both classes are woven from their definition, and the program runs as bare. Reflection initializes the
// class, through a method or a constructor.
TEST(Loaders, AClassWhoseLoaderSeesOnlyJavaIsWovenAlike) {
  Jvm bare;
  ASSERT_TRUE(bare.run("weaving.Isolated"));
  ASSERT_EQ(bare.out(), "BundleLoader: 1 4 9 16 25\nChildLoader: 1 4 9 16 25\n");

  const std::regex changed(R"(: weaving\.Isolated\$Task(?: \d+ms)?\n)");
  const auto count = [](const std::string& text, const std::regex& line) {
    return std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator());
  };
  struct Case {
    const char* agent;
    Jvm::Arguments arguments;
  };
  const Case cases[] = {{"probe", {"probe"}}, {"tracing,alloc", {}}, {"tracing,alloc", {"construct"}}};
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
    EXPECT_EQ(count(log, changed), 2) << agent;
    EXPECT_THAT(log, Not(HasSubstr("cannot load"))) << agent;
  }
}

// Loading a probe's @InstanceOf type from the class-load hook can need the very class that is being defined (the type
// itself, or a subclass of it): the class must still be defined once, in a custom loader and in the application's.
TEST(Loaders, AProbesTypeIsNotLoadedWhileTheClassIsDefined) {
  Jvm bare;
  ASSERT_TRUE(bare.run("weaving.SelfType"));
  ASSERT_EQ(bare.out(), "Shape: 42\n");

  for (const std::string probe : {"probe", "square", "plain"}) {
    Jvm jvm;
    awaitingWeaving(jvm);
    awaitingWeaving(jvm);
    jvm.agent("debug=bci");
    ASSERT_TRUE(jvm.vmOption("-Xverify:all").run("weaving.SelfType", {probe})) << probe;
    EXPECT_EQ(jvm.out(), bare.out()) << probe;
    // Where the type is the class itself, it is woven.
    const std::regex woven(R"(: weaving\.SelfType\$Shape(?: \d+ms)?\n)");
    if (probe == "probe") {
      EXPECT_TRUE(std::regex_search(jvm.log(), woven));
    }
  }
}

// A class name (dotted) in a regular expression.
std::string escaped(const std::string& dottedName) {
  return std::regex_replace(dottedName, std::regex(R"([.$])"), R"(\$&)");
}

long countMatches(const std::string& log, const std::regex& line) {
  return std::distance(std::sregex_iterator(log.begin(), log.end(), line), std::sregex_iterator());
}

// How often the debug log says that it changed the class (dotted name).
long countWoven(const std::string& log, const std::string& dottedName) {
  return countMatches(log, std::regex(": " + escaped(dottedName) + R"((?: \d+ms)?\n)"));
}

// The probe class extends the class that it probes, so its loader can load it only once that class is defined: a
// question from the class-load hook would define the class a second time. In the application's loader, and in one
// that defines both classes itself.
TEST(Loaders, AProbeThatExtendsItsClassIsLoadedAfterIt) {
  Jvm bare;
  ASSERT_TRUE(bare.run("weaving.Subclassed"));
  ASSERT_EQ(bare.out(), "application: 42\nchild first: 42\nprobe: []\n");

  Jvm jvm;
  awaitingWeaving(jvm);
  jvm.agent("debug=bci");
  ASSERT_TRUE(jvm.vmOption("-Xverify:all").run("weaving.Subclassed", {"probe"})) << jvm.err();
  EXPECT_EQ(jvm.out(), "application: 42\nchild first: 42\nprobe: [v, v]\n");
  EXPECT_EQ(countWoven(jvm.log(), "weaving.Subclassed$Base"), 2);
}

// A loader that is not parallel-capable holds its own lock while its code runs, which may take a lock of the program's:
// any thread of the agent's that loaded through it could meet the program's threads in the other order. Its classes,
// and those of a loader under it or with a synchronized loadClass, are woven like any other, without a call to the
// loader, and the program runs as bare. Each case once with a probe of the loader's classes:
//  - Cyclic: two such loaders delegate to each other, each holding the other's probe class, and two threads load one
//    class from each at once;
//  - InitLocked: a thread that holds the loader initializes a class while another links it, and the JVM holds the
//    class's initialization lock while it reports the class prepared;
//  - LockedLoader: the program's one thread holds a lock while it loads through a loader that takes that lock, which
//    is not parallel-capable, or is with a synchronized loadClass, or is but has such a system loader as its parent.
TEST(Loaders, ALoaderThatMayNotRunBesideTheProgramIsWovenAndNeverRun) {
  struct Case {
    Jvm::Arguments arguments;  // the program's; "probe" is added
    const char* output;
    const char* probed;  // the class whose probe is woven
    const char* loader;
  };
  const Case cases[] = {
      {{"weaving.Cyclic"}, "sum: 150\n", "weaving.Cyclic$LeftTask", "weaving.Cyclic$SideLoader"},
      {{"weaving.InitLocked"}, "run: 42\n", "weaving.InitLocked$Task", "weaving.InitLocked$InitializingLoader"},
      {{"weaving.LockedLoader", "plain"}, "sum: 49\n", "weaving.LockedLoader$Task", "weaving.LockedLoader$Loader"},
      {{"weaving.LockedLoader", "self-locking"},
       "sum: 49\n",
       "weaving.LockedLoader$Task",
       "weaving.LockedLoader$SelfLockingLoader"},
      {{"-Djava.system.class.loader=weaving.LockedLoader$SystemLoader", "weaving.LockedLoader", "under-system"},
       "sum: 49\n",
       "weaving.LockedLoader$Task",
       "weaving.LockedLoader$SystemLoader"},
  };
  for (const Case& each : cases) {
    const bool withSystemLoader = each.arguments[0].starts_with("-D");
    const std::string program = each.arguments[withSystemLoader ? 1 : 0];
    Jvm::Arguments arguments(each.arguments.begin() + (withSystemLoader ? 2 : 1), each.arguments.end());
    const std::string label = program + (arguments.empty() ? "" : " " + arguments[0]);
    Jvm bare;
    // JDK 25 warns on standard output that its archive then serves the JDK's classes only.
    if (withSystemLoader) bare.vmOption(each.arguments[0]).vmOption("-Xlog:disable");
    ASSERT_TRUE(bare.timeLimit(std::chrono::seconds(60)).run(program, arguments)) << label;
    ASSERT_EQ(bare.out(), each.output) << label;

    Jvm jvm;
    if (withSystemLoader) jvm.vmOption(each.arguments[0]).vmOption("-Xlog:disable");
    jvm.agent("debug=bci").vmOption("-Xverify:all").timeLimit(std::chrono::seconds(60));
    arguments.push_back("probe");
    ASSERT_TRUE(jvm.run(program, arguments)) << label << jvm.err();
    EXPECT_EQ(jvm.out(), bare.out()) << label;
    const std::string log = jvm.log();
    EXPECT_GE(countWoven(log, each.probed), 1) << label;
    EXPECT_THAT(log, Not(HasSubstr(std::string("loader ") + each.loader))) << label;
  }
}

// New loaders define woven classes while other threads make array classes: a thread that makes one holds the JVM's
// lock of array classes while it reports the allocation of the class's mirror, whose handler waits for the agent's
// lock, so the agent must never need that lock of the JVM's under its own.
TEST(Loaders, NewLoadersAreWovenWhileArrayClassesAreMade) {
  Jvm jvm;
  jvm.agent().timeLimit(std::chrono::seconds(60));
  ASSERT_TRUE(jvm.run("weaving.ArraysBesideNewLoaders", {"probe"})) << jvm.err();
  EXPECT_EQ(jvm.out(), "runs: 1600\n");
}

// A loader whose loadClass initializes a class that it defined: that initializer's woven call must not fail to resolve.
TEST(Loaders, ALoaderThatInitializesItsClassInLoadClassKeepsItWorking) {
  Jvm bare;
  ASSERT_TRUE(bare.run("weaving.Consulting"));
  ASSERT_EQ(bare.out(), "value: 42\n");

  for (const Jvm::Arguments& arguments : {Jvm::Arguments{"probe"}, Jvm::Arguments{"probe", "isolated"}}) {
    Jvm jvm;
    jvm.agent("debug=bci");
    ASSERT_TRUE(jvm.vmOption("-Xverify:all").run("weaving.Consulting", arguments)) << jvm.err();
    EXPECT_EQ(jvm.out(), bare.out()) << arguments.back();
  }
}

// The initializer of a superclass, or of an interface with a default method, runs before the class's own and may call
// into it, where a class's own initializer cannot come first: such code runs woven, and as it does bare.
TEST(Loaders, CodeThatRunsBeforeItsClassIsInitializedRunsAsBare) {
  const Jvm::Arguments cases = {"Derived", "CalledSub", "Made"};
  Jvm bare;
  ASSERT_TRUE(bare.run("weaving.Recursions", cases));
  ASSERT_EQ(bare.out(),
            "Derived isolated: value 42\nCalledSub isolated: calls 1\nMade isolated: made made 7\n"
            "Derived delegating: value 42\nCalledSub delegating: calls 1\nMade delegating: made made 7\n");
  for (const char* option : {"-Dsun.reflect.inflationThreshold=15", "-Dsun.reflect.noInflation=true"}) {
    Jvm jvm;
    jvm.testAgent("tracing,alloc").vmOption("-Xverify:all").vmOption(option);
    ASSERT_TRUE(jvm.run("weaving.Recursions", cases)) << option << jvm.err();
    EXPECT_EQ(jvm.out(), bare.out()) << option;
  }
  // A probe of the classes that are called into alone: the classes that call them are not woven at all.
  Jvm::Arguments probed = cases;
  probed.insert(probed.begin(), "probe");
  Jvm jvm;
  ASSERT_TRUE(jvm.agent().vmOption("-Xverify:all").run("weaving.Recursions", probed)) << jvm.err();
  EXPECT_EQ(jvm.out(), bare.out());
}

// What serialization and reflection see of a class does not change when it is woven: the default serialVersionUID
// counts every member and whether there is an initializer.
TEST(Loaders, AWovenClassKeepsItsSerialVersionAndMembers) {
  Jvm bare;
  ASSERT_TRUE(bare.run("weaving.Serial"));
  const std::vector<std::string> lines = linesOf(bare.out());
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(lines[0].substr(lines[0].find(' ')), lines[1].substr(lines[1].find(' ')));

  Jvm probed;
  awaitingWeaving(probed);
  ASSERT_TRUE(probed.agent().vmOption("-Xverify:all").run("weaving.Serial", {"probe"})) << probed.err();
  EXPECT_EQ(probed.out(), lines[0] + '\n' + lines[1] + " heard true\n");

  Jvm traced;
  awaitingWeaving(traced);
  traced.testAgent("tracing,alloc", "debug=bci").vmOption("-Xverify:all");
  ASSERT_TRUE(traced.run("weaving.Serial")) << traced.err();
  EXPECT_EQ(traced.out(), bare.out());
  EXPECT_EQ(countWoven(traced.log(), "weaving.Serial$Record"), 1);
}

// A JVM in which nothing is woven changes no class, not even where the program defines classes and calls them by
// reflection.
TEST(Loaders, NothingIsChangedWhereNothingIsWoven) {
  Jvm jvm;
  const fs::path dumps = jvm.workDirectory() / "dumps";
  ASSERT_TRUE(jvm.agent("sampling,_dump_classes=" + dumps.string()).run("weaving.Recursions", {"Derived", "Made"}));
  std::vector<std::string> changed;
  for (const auto& entry : fs::directory_iterator(dumps)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with("_before.class")) changed.push_back(name);
  }
  EXPECT_THAT(changed, IsEmpty());
}

// The program's loader is asked for what it would be asked for bare, also where it defines its own copy of the probe:
// the woven code names no class that the loader resolves itself.
TEST(Loaders, ALoaderIsAskedForNothingMoreThanBare) {
  Jvm bare;
  ASSERT_TRUE(bare.run("weaving.Counted"));
  ASSERT_EQ(bare.out(), "asked twice: []\nasked while defining: [java.lang.Object]\n");

  struct Case {
    const char* tracing;  // empty for none
    Jvm::Arguments arguments;
  };
  const Case cases[] = {
      {"", {"probe"}},
      {"", {"probe", "own"}},
      {"tracing,alloc", {}},
      {"tracing,alloc", {"probe", "own"}},
  };
  for (const Case& each : cases) {
    const std::string label = std::string(each.tracing) + (each.arguments.size() > 1 ? " own probe" : "");
    Jvm jvm;
    awaitingWeaving(jvm);
    awaitingWeaving(jvm);
    if (*each.tracing == 0) {
      jvm.agent("debug=bci");
    } else {
      jvm.testAgent(each.tracing, "debug=bci");
    }
    ASSERT_TRUE(jvm.vmOption("-Xverify:all").run("weaving.Counted", each.arguments)) << label << jvm.err();
    EXPECT_EQ(jvm.out(), bare.out()) << label;
    const std::string log = jvm.log();
    EXPECT_EQ(countWoven(log, "weaving.Counted$Task"), 5) << label;
  }
}

// A loader that defines a class a second time, once the first is linked, is refused by the JVM, and the class that
// exists is still woven.
TEST(Loaders, AClassDefinedAgainIsStillWoven) {
  Jvm bare;
  ASSERT_TRUE(bare.run("weaving.DefinedAgain"));
  ASSERT_EQ(bare.out(), "run: 42\nrefused: java.lang.LinkageError\n");

  Jvm jvm;
  ASSERT_TRUE(jvm.agent("debug=bci").vmOption("-Xverify:all").run("weaving.DefinedAgain", {"probe"})) << jvm.err();
  EXPECT_EQ(jvm.out(), bare.out() + "heard true\n");
}

// A method that is running when its class is woven goes on in the class's old version, for which HotSpot names no file
// or line in a stack trace: a class that a new loader defines and calls into at once must keep them, as a class that is
// woven where it is defined does.
TEST(Loaders, AMethodRunningWhileItsClassIsWovenKeepsItsLine) {
  Jvm bare;
  ASSERT_TRUE(bare.run("weaving.RunningWhenWoven"));
  ASSERT_THAT(bare.out(), HasSubstr("(RunningWhenWoven.java:"));

  for (const char* agent : {"probe", "tracing,alloc"}) {
    Jvm jvm;
    awaitingWeaving(jvm);
    if (std::string(agent) == "probe") {
      jvm.agent("debug=bci").vmOption("-Xverify:all");
      ASSERT_TRUE(jvm.run("weaving.RunningWhenWoven", {"probe"})) << jvm.err();
    } else {
      jvm.testAgent(agent, "debug=bci").vmOption("-Xverify:all");
      ASSERT_TRUE(jvm.run("weaving.RunningWhenWoven")) << jvm.err();
    }
    EXPECT_EQ(jvm.out(), bare.out()) << agent;
  }
}

// A loader that is registered as parallel-capable but locks nothing while it defines, and has a copy of its own of the
// probe class, which the program's one thread loads a moment later: nothing of the agent's may load it first.
TEST(Loaders, ALoaderThatLocksNothingDefinesEachClassOnce) {
  Jvm bare;
  ASSERT_TRUE(bare.run("weaving.Unlocking"));
  ASSERT_EQ(bare.out(), "sum: 45\n");

  Jvm jvm;
  ASSERT_TRUE(jvm.agent("debug=bci").vmOption("-Xverify:all").run("weaving.Unlocking", {"probe"})) << jvm.err();
  EXPECT_EQ(jvm.out(), bare.out());
}

// A loader that misbehaves when asked for a name outside its own, by never answering or by leaving its thread
// interrupted, is never asked for one by the agent, and every loader is woven all the same.
TEST(Loaders, ALoaderThatMisbehavesForOtherNamesHoldsUpNothing) {
  for (const char* trouble : {"stuck", "interrupting"}) {
    Jvm bare;
    ASSERT_TRUE(bare.run("weaving.TroubledLoader", {trouble}));
    ASSERT_EQ(bare.out(), std::string(trouble) + ": 42\nanswering: 42\n");

    Jvm jvm;
    jvm.agent("debug=bci").vmOption("-Xverify:all").timeLimit(std::chrono::seconds(60));
    ASSERT_TRUE(jvm.run("weaving.TroubledLoader", {trouble, "probe"})) << trouble << jvm.err();
    EXPECT_EQ(jvm.out(), bare.out() + "heard true\n") << trouble;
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

// A class is woven from its definition in each class-file version, whether it has an initializer or not, and whether
// its loader delegates more than java.* or not.
TEST(Loaders, ClassesOfEveryVersionAreWovenInEveryLoader) {
  const TempDirectory directory;
  Jvm::Arguments names;
  const auto add = [&](MadeClass& made) {
    made.addMethod(ACC_PUBLIC, "<init>", "()V", {made.code(made.constructor)});
    made.addMethod(ACC_PUBLIC, "call", "(I)I", {made.code(made.call)});
    putFile(directory / "made" / (made.name + ".class"), made.bytes());
    names.push_back("made." + made.name);
  };
  MadeClass tooOldForClassConstants("WithoutClassConstants", 48);
  add(tooOldForClassConstants);
  MadeClass tooOldForFrames("InitializesWithoutFrames", 49);
  tooOldForFrames.addMethod(ACC_STATIC, "<clinit>", "()V", {tooOldForFrames.code({u1(Return)})});
  add(tooOldForFrames);
  MadeClass framed("WithFrames", 50);
  add(framed);
  // Code behind a switch keeps its alignment.
  MadeClass switched("SwitchesFirst");
  const ClassBuilder::Body initializer = {.code = u1(IConst0, LookupSwitch, 0, 0) + u4(11, 0) + u1(Return),
                                          .attributes = {switched.frames({u1(12)})}};
  switched.addMethod(ACC_STATIC, "<clinit>", "()V", {switched.code(initializer)});
  add(switched);

  Jvm bare;
  ASSERT_TRUE(bare.classPath(directory.path()).run("weaving.Bundled", names));
  Jvm jvm;
  awaitingWeaving(jvm);
  jvm.testAgent("tracing,alloc", "debug=bci").vmOption("-Xverify:all").classPath(directory.path());
  ASSERT_TRUE(jvm.run("weaving.Bundled", names)) << jvm.err();
  EXPECT_EQ(jvm.out(), bare.out());
  // Once for each loader.
  for (const std::string& name : names) EXPECT_EQ(countWoven(jvm.log(), name), 2) << name;
}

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

// As scalac compiles `synchronized { if (c) return v; ... }`: the returns lie in the range whose handler releases the
// monitor, which they have released already.
void returnFromInsideALock(MadeClass& made) {
  const std::string locals = u2(3) + u1(OBJECT) + u2(made.thisClass()) + u1(INTEGER, OBJECT) + u2(made.thisClass());
  const std::string released = u1(ILoad1, ALoad2, MonitorExit, IReturn);
  made.call.code = u1(ALoad0, Dup, AStore2, MonitorEnter, ILoad1, IfEq) + u2(7) + released + released +
                   u1(AStore3, ALoad2, MonitorExit, ALoad3, AThrow);
  made.call.handlers = {u2(4, 16, 16, 0)};
  made.call.attributes = {
      made.frames({u1(FULL_FRAME) + u2(12) + locals + u2(0),
                   u1(FULL_FRAME) + u2(3) + locals + u2(1) + u1(OBJECT) + u2(made.type("java/lang/Throwable"))})};
}

TEST_F(Weaving, CodeBeforeAReturnStaysOutOfTheHandlerThatReleasesItsMonitor) {
  MadeClass made("Synchronized");
  returnFromInsideALock(made);
  made.addMethod(ACC_PUBLIC, "<init>", "()V", {made.code(made.constructor)});
  made.addMethod(ACC_PUBLIC, "call", "(I)I", {made.code(made.call)});
  const TempDirectory directory;
  putFile(directory / "made/Synchronized.class", made.bytes());

  // Compiled at once, if HotSpot finds its monitors balanced.
  for (const char* option : {"-Xcomp", "-XX:CompileCommand=quiet", "-XX:CompileCommand=compileonly,made/*.call",
                             "-XX:+PrintCompilation", "-XX:+DisplayVMOutputToStderr", "-Xlog:monitormismatch:stderr"}) {
    jvm.vmOption(option);
  }
  ASSERT_TRUE(jvm.agent().classPath(directory.path()).run("weaving.Unlocked", {"made.Synchronized"}));
  EXPECT_EQ(jvm.out(), "made.Synchronized: weaving.Unlocked$FromProbe: from the probe [FromProbe] locked false\n");
  const std::string compiled = linesWith(jvm.err(), "made.Synchronized::call");
  EXPECT_THAT(compiled, HasSubstr("made.Synchronized::call ("));
  EXPECT_THAT(compiled, Not(AnyOf(HasSubstr("mismatch"), HasSubstr("COMPILE SKIPPED"))));
}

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

  // As Groovy's do, and with the receiver of the call waiting below.
  // A return in the range of a `finally` that a subroutine runs, as javac once wrote them.
  MadeClass finished("ReturnsThroughFinally", 46);
  finished.call = {.code = u1(ILoad1, IStore2, Jsr) + u2(11) + u1(ILoad2, IReturn, AStore3, Jsr) + u2(5) +
                           u1(ALoad3, AThrow, AStore, 4, Ret, 4),
                   .maxLocals = 5,
                   .handlers = {u2(0, 7, 7, 0)}};
  add(finished, BOTH_WOVEN);

  MadeClass groovy("ComputesBeforeSuper");
  const int callSites = groovy.methodRef("made/ComputesBeforeSuper", "$getCallSiteArray", "()[Ljava/lang/Object;");
  groovy.addMethod(ACC_STATIC, "$getCallSiteArray", "()[Ljava/lang/Object;",
                   {groovy.code({u1(IConst1, ANewArray) + u2(groovy.type("java/lang/Object")) + u1(AReturn)})});
  groovy.constructor = {u1(InvokeStatic) + u2(callSites) + u1(AStore1, ALoad0, ALoad1, ArrayLength, Pop) +
                        groovy.superCall + u1(ALoad1, IConst0, AALoad, Pop, Return)};
  add(groovy, BOTH_WOVEN);

  MadeClass built("BuildsBeforeSuper");
  built.constructor = {u1(New) + u2(built.type("java/lang/Object")) + u1(Dup) + built.superCall +
                       u1(AStore1, LConst1, LStore2, ALoad0) + built.superCall + u1(ALoad1, Pop, LLoad2, Pop2, Return)};
  add(built, BOTH_WOVEN);

  // Too old for frames, so what it stores needs no type.
  MadeClass stores("OldStoresBeforeSuper", 49);
  stores.constructor.code = u1(IConst0, IStore1, ILoad1, IfEq) + u2(3) + stores.constructor.code;
  add(stores, BOTH_WOVEN);

  // Its switch only leads to the call.
  MadeClass switched("SwitchBeforeSuper", 49);
  switched.constructor.code.insert(0, u1(IConst0, LookupSwitch, 0, 0) + u4(11, 0));
  add(switched, BOTH_WOVEN);

  MadeClass locked("ReturnsFromInsideALock");
  returnFromInsideALock(locked);
  add(locked, BOTH_WOVEN);

  // The handler is the return, which now comes behind the inserted code.
  MadeClass caughtAtReturn("HandlerIsTheReturn", 49);
  caughtAtReturn.constructor.code += u1(AConstNull, AThrow, Return);
  caughtAtReturn.constructor.handlers = {u2(4, 6, 6, 0)};
  add(caughtAtReturn, BOTH_WOVEN);

  // Ranges that begin, end or lie at a return that a branch leads to.
  MadeClass atReturn("RangesAtTheReturn");
  const std::string arguments = u2(2) + u1(OBJECT) + u2(atReturn.thisClass()) + u1(INTEGER);
  atReturn.call.code = u1(ILoad1, ILoad1, IfEq) + u2(4) + u1(Nop, IReturn, Pop, ILoad1, IReturn);
  atReturn.call.handlers = {u2(6, 7, 7, 0), u2(5, 7, 7, 0), u2(0, 6, 7, 0), u2(2, 7, 7, 0)};
  atReturn.call.attributes = {atReturn.frames(
      {u1(FULL_FRAME) + u2(6) + arguments + u2(1) + u1(INTEGER),
       u1(FULL_FRAME) + u2(0) + arguments + u2(1) + u1(OBJECT) + u2(atReturn.type("java/lang/Throwable"))})};
  add(atReturn, BOTH_WOVEN);

  // The locals that it stores before this() are still there behind it.
  MadeClass delegates("StoresBeforeThisCall");
  const int otherConstructor = delegates.methodRef("made/StoresBeforeThisCall", "<init>", "(IJ)V");
  delegates.constructor = {u1(IConst5, IStore1, LConst1, LStore2, ALoad0, ILoad1, LLoad2, InvokeSpecial) +
                           u2(otherConstructor) + u1(ILoad1, Pop, LLoad2, Pop2, Return)};
  delegates.addMethod(ACC_PUBLIC, "<init>", "(IJ)V", {delegates.code({u1(ALoad0) + delegates.superCall + u1(Return)})});
  add(delegates, "[<init>, <init>, call, true, 5, 5]");

  MadeClass wide("WideSlots", 50);
  wide.call.maxStack = 1;
  wide.call.maxLocals = 300;
  add(wide, BOTH_WOVEN);
}

// Weaving the initializer itself would outgrow the class-file format, so only the other methods are woven.
TEST_F(WeavingByHand, AClassWhoseInitializerIsNearlyFullIsWovenWhereItFits) {
  constexpr int INITIALIZER_LENGTH = 65535 - 40;
  MadeClass full("FullInitializer");
  full.addMethod(ACC_STATIC, "<clinit>", "()V", {full.code({nops(INITIALIZER_LENGTH - 1) + u1(Return)})});
  add(full, BOTH_WOVEN);
}

TEST_F(WeavingByHand, WhatCannotBeWovenIsLeftAsItWas) {
  MadeClass tooLong("TooLong");
  tooLong.call.code.insert(0, nops(65520));
  addRefused(tooLong, CALL_LEFT, "resulting bytecode is too long (A)");

  MadeClass farJump("FarJump", 49);
  farJump.call = {u1(ILoad1, IfNe) + u2(32765) + u1(IConst0, IReturn) + nops(32760) + u1(ILoad1, IReturn)};
  addRefused(farJump, CALL_LEFT, "resulting bytecode is too long (B)");

  // Each cut at a return makes one more range, and the probe's own handler comes on top of them.
  MadeClass cut("CutIntoTheLastRanges", 49);
  std::string returns;
  for (int i = 0; i < 254; i++) returns += u1(ILoad1, IReturn);
  const int end = returns.size();
  cut.call = {.code = returns + u1(AThrow), .handlers = ClassBuilder::Items(257, u2(0, end, end, 0))};
  addRefused(cut, CALL_LEFT, "resulting bytecode is too long (B)");

  MadeClass ranges("AllRangesTaken", 49);
  ranges.call.code += u1(AThrow);
  ranges.call.handlers = ClassBuilder::Items(MAX_U2, u2(0, 1, 2, 0));
  addRefused(ranges, CALL_LEFT, "resulting bytecode is too long (B)");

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

  // As Groovy's do where the superclass has several constructors.
  MadeClass chooses("SwitchAmongSuperCalls", 49);
  chooses.constructor.code =
      u1(IConst0, LookupSwitch, 0, 0) + u4(19, 1, 1, 24) + chooses.constructor.code + chooses.constructor.code;
  addRefused(chooses, CONSTRUCTOR_LEFT, "an exception range or a jump spans the 'super' or 'this' call");

  // A copy of `this`, made before the call.
  MadeClass copiesThis("StoresThisBeforeSuper");
  copiesThis.constructor = {u1(ALoad0, AStore1, ALoad0) + copiesThis.superCall + u1(ALoad1, Pop, Return)};
  addRefused(copiesThis, CONSTRUCTOR_LEFT, "it stores local variables before the 'super' or 'this' call");

  MadeClass branched("StoresAndBranchesBeforeSuper");
  branched.constructor = {
      .code = u1(IConst0, IStore1, ILoad1, IfEq) + u2(3) + u1(ALoad0) + branched.superCall + u1(ILoad1, Pop, Return),
      .attributes = {branched.frames({u1(FULL_FRAME) + u2(6, 2) + u1(6, INTEGER) + u2(0)})}};
  addRefused(branched, CONSTRUCTOR_LEFT, "it stores local variables before the 'super' or 'this' call");
}

}  // namespace
