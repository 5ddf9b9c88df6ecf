// Woven calls in the classes of loaders of every shape that programs use: a probe hears every call from the class's
// definition on, whatever its loader does with the names that it is asked for, and the program runs as it does bare.

#include <gmock/gmock.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>

#include "support/Jvm.h"
#include "support/Process.h"
#include "support/Snapshot.h"

namespace {

namespace fs = std::filesystem;
using namespace testing;

// The programs call Work a few thousand times in a second or two; a loader that keeps a thread of the program waits for
// ever.
constexpr std::chrono::seconds TIME_LIMIT{60};

struct LoaderCase {
  const char* name;
  const char* shape;  // woven.Loaders's first argument
  const char* heard;  // every call made while the probe is registered
};

const LoaderCase LOADER_CASES[] = {
    {"RunTimeCompilersInnerLoader", "inner", "500"},
    {"ChildFirstNotParallelCapable", "child-first", "500"},
    {"RegisteredUnderOneNotParallelCapable", "child-first-registered", "500"},
    {"SynchronizedLoadClass", "synchronized", "500"},
    {"ParentLastLoadersInABurst", "webapps", "40000"},
    {"OneAfterFiveThatNeverAnswer", "stuck", "3000"},
    {"OneThatNeverAnswersAmongFour", "stuck-among", "2500"},
    {"OneThatEndsTheJvmWhenAskedForAnotherName", "exiting", "500"},
    // What a loader that never answers does to a retransformation: the probe's own, and another agent's.
    {"ProbeRegisteredOnceTheClassExists", "late", "500"},
    {"RetransformedByAnotherAgent", "retransformed", "1000"},
};

class WovenCalls : public TestWithParam<LoaderCase> {};

TEST_P(WovenCalls, EveryCallIsHeardAndTheProgramRunsAsBare) {
  const LoaderCase& loader = GetParam();
  Jvm bare;
  ASSERT_TRUE(bare.run("woven.Loaders", {loader.shape}));
  ASSERT_THAT(bare.out(), StartsWith("calls "));

  Jvm jvm;
  jvm.agent().vmOption("-Xverify:all").timeLimit(TIME_LIMIT);
  ASSERT_TRUE(jvm.run("woven.Loaders", {loader.shape, "probe"}));
  EXPECT_EQ(jvm.out(), bare.out() + "heard " + loader.heard + '\n');
}

INSTANTIATE_TEST_SUITE_P(, WovenCalls, ValuesIn(LOADER_CASES), [](const auto& row) { return row.param.name; });

// The plug-in's loader finds its own class of the probe's name first, which lacks the callback: the woven method must
// not fail for that, and the program runs as bare.
TEST(WovenCallsInAPlugin, AnOlderCopyOfTheProbesClassThrowsNothingIntoTheProgram) {
  Jvm bare;
  ASSERT_TRUE(bare.run("woven.Loaders", {"plugin"}));

  Jvm jvm;
  jvm.agent().vmOption("-Xverify:all").timeLimit(TIME_LIMIT);
  ASSERT_TRUE(jvm.run("woven.Loaders", {"plugin", "probe"}));
  EXPECT_EQ(jvm.out(), bare.out());
}

// The agent lets java.base read its classes before the program runs, and HotSpot lets a module read every unnamed
// module after each of its classes that an agent transforms; neither may leave Module.canRead failing for good (JDK 25
// under exception recording, which transforms most of java.base, met a ClassCircularityError there).
TEST(WovenCallsInJavaBase, ModulesStillAnswerWhetherTheyRead) {
  for (const char* options : {"exceptions=on", "tracing,alloceach=1,exceptions=on"}) {
    Jvm jvm;
    // Not under -Xverify:all, which loads the classes of Module before the agent wants them.
    jvm.testAgent("tracing", options);
    ASSERT_TRUE(jvm.run("woven.ModuleReads")) << options;
    EXPECT_EQ(jvm.out(), "answered\n") << options;
    EXPECT_THAT(jvm.log(), Not(HasSubstr("java.base cannot be made to read"))) << options;
  }
}

// A replacing callback's result is of the probe's class of the type's name, which a plug-in may have its own class of:
// the method must not throw for that, and runs as bare; in the program's own loader the probe replaces as it should.
TEST(WovenCallsInAPlugin, AReplacedOutcomeOfAnotherClassOfTheNameThrowsNothingIntoTheProgram) {
  Jvm bare;
  ASSERT_TRUE(bare.run("woven.Replaced", {"plugin"}));
  ASSERT_EQ(bare.out(), "answered null\nthrown java.lang.IllegalStateException: failed\n");

  Jvm program;
  program.agent().vmOption("-Xverify:all").timeLimit(TIME_LIMIT);
  ASSERT_TRUE(program.run("woven.Replaced", {"program", "probe"}));
  EXPECT_EQ(program.out(), "answered thing of the program\nanswered thing of the program\n");

  Jvm plugin;
  plugin.agent().vmOption("-Xverify:all").timeLimit(TIME_LIMIT);
  ASSERT_TRUE(plugin.run("woven.Replaced", {"plugin", "probe"}));
  EXPECT_EQ(plugin.out(), bare.out());
}

// Programs that meet a probe's calls in ways that a program, a probe's author or an environment may: each prints how
// many calls its probe heard, and the program runs as it does bare.
struct ProgramCase {
  const char* name;
  const char* program;    // the main class, and its arguments
  const char* vmOptions;  // separated by spaces
  const char* out;
};

const ProgramCase PROGRAM_CASES[] = {
    // A plug-in registers the probe of its own classes by its class file, which only the plug-in's loader has.
    {"AProbeThatOnlyAPluginsLoaderHas", "woven.OwnProbe plugin", "-Xverify:all", "calls 500 sum 1494\nheard 500\n"},
    // The same probe, registered by code of the program, as a library of the class path does, before the plug-in's
    // loader is made and defines the probe's class: the calls from then on are heard.
    {"AProbeThatOnlyALaterLoaderHas", "woven.OwnProbe none", "-Xverify:all", "calls 500 sum 1494\nheard 500\n"},
    // The same, of a probe whose class has another name: every awaited name is heard, whatever it is.
    {"AProbeOfAnotherNameThatOnlyALaterLoaderHas", "woven.OwnProbe none",
     "-Xverify:all -Dwoven.ownProbe=woven.PluginProbe", "calls 500 sum 1494\nheard 500\n"},
    // The same, where another loader's older copy of the probe's class, whose callback has another name, comes first.
    {"AProbeThatOnlyALaterLoaderHasAfterAnOlderCopy", "woven.OwnProbe older-copy", "-Xverify:all",
     "calls 500 sum 1494\nheard 500\n"},
    // The same, where the plug-in's class of the probe's name has the callback, but not public, as no registration
    // would take it: its calls run as bare.
    {"AProbeThatOnlyALaterLoaderHasWithACallbackThatIsNotPublic", "woven.OwnProbe not-public", "-Xverify:all",
     "calls 500 sum 1494\nheard 0\n"},
    // The same, registered by the program once the plug-in's loader has defined the probe's class.
    {"AProbeThatOnlyAnotherLoaderHas", "woven.OwnProbe defined", "-Xverify:all", "calls 500 sum 1494\nheard 500\n"},
    // The same, where earlier deployments of the plug-in, still held, defined classes of the probe's name before:
    // the latest deployment takes the calls.
    {"AProbeThatOnlyAnotherLoaderHasAfterEarlierDeployments", "woven.OwnProbe redeployed", "-Xverify:all",
     "calls 500 sum 1494\nheard 500\n"},
    // A probe's helper names a type of an optional library that the program lacks, which the callbacks never need.
    {"AProbeWhoseHelperNamesATypeThatTheProgramLacks", "woven.OptionalLibrary", "-Xverify:all",
     "calls 500 sum 1494\nheard 500\n"},
    // A program that registers a probe again and again, as a tool that lets its users switch probes does: the JVM
    // keeps no more classes for the probe than for one registration.
    {"AProbeRegisteredAgainAndAgain", "woven.Again", "-Xverify:all",
     "calls 2000 sum 5880\nheard 1000\nclasses added by the later registrations: 0\n"},
    // The first call of a probe's method comes where the stack is nearly full, as in a deep recursion.
    {"FirstCallAtTheEndOfTheStack", "woven.Deep", "-Xss512k", "heard 500 of 500, sum 1494\n"},
    // Linking a probe's calls runs no code of the program's loaders: not even of a system class loader of the
    // program's own, whose lock another thread of the program holds meanwhile.
    {"FirstCallWhileTheProgramHoldsTheLockOfItsSystemLoader", "woven.OwnSystemLoader",
     // JDK 25 warns on standard output that its archive then serves the JDK's classes only.
     "-Djava.system.class.loader=woven.OwnSystemLoader -Xlog:disable", "heard 1000\n"},
    // The first call links its probe while another probe watches the JDK's reflection, whose callback waits for a lock
    // that a thread of the program holds while it calls the first probe's method.
    {"FirstCallWhileAnotherProbesCallbackWaitsForTheProgram", "woven.WatchedReflection", "-Xverify:all",
     "heard 2 calls of Work, and some reflection\n"},
    // An application server deploys and undeploys a plug-in again and again, whose own code registers its probe and
    // unregisters it before the plug-in goes: what the agent keeps of a probe must keep neither the plug-in's loader
    // nor
    // a class for each deployment.
    {"APluginRedeployedAgainAndAgain", "woven.Redeploy", "",
     "heard 1000\nclasses added by the later deployments: 0\nloaders held: 0\n"},
    // The same plug-in calls the registration by reflection, which the JDK turns into generated code after a few calls.
    {"APluginThatRegistersByReflection", "woven.Redeploy reflective", "",
     "heard 1000\ndeployments that heard nothing: []\nclasses added by the later deployments: 0\nloaders held: 0\n"},
    // The same plug-in, whose probe code of the program registers before each deployment: the agent keeps no more of
    // a probe that waits for its class than of one that the plug-in registers.
    {"APluginWhoseProbeTheProgramRegisters", "woven.Redeploy shared", "",
     "heard 1000\ndeployments that heard nothing: []\nclasses added by the later deployments: 0\nloaders held: 0\n"},
    // Two plug-ins bring their own copies of one probe, and each registers its copy: one registered probe of a name
    // hears every loader's classes that its patterns match, so the second copy is refused, and hears nothing until the
    // first is unregistered and the second registered.
    {"TwoPluginsWithCopiesOfOneProbe", "woven.TwoCopies", "-Xverify:all",
     "A: registered, B: refused\n"
     "A's copy heard own 100, other plug-in's 100; B's copy heard own 0, other plug-in's 0\n"
     "B: registered\n"
     "A's copy heard own 100, other plug-in's 100; B's copy heard own 100, other plug-in's 100\n"},
    // The plug-in registers its probe while another thread unregisters it, again and again: a registration that finds
    // its probe gone meanwhile must keep neither its loader nor a class for it.
    {"APluginRedeployedWhileAnotherThreadUnregistersItsProbe", "woven.RedeployRacing", "",
     "classes added by the later deployments: 0\nloaders held: 0\n"},
    // Two threads register and unregister a probe each, at the same moments.
    {"ProbesRegisteredOnTwoThreadsAtOnce", "woven.Racing", "", "rounds that missed calls: []\n"},
};

class WovenCallsOfPrograms : public TestWithParam<ProgramCase> {};

TEST_P(WovenCallsOfPrograms, AreHeard) {
  const ProgramCase& program = GetParam();
  std::istringstream words(program.program);
  std::string mainClass;
  words >> mainClass;
  const Jvm::Arguments arguments{std::istream_iterator<std::string>(words), {}};
  Jvm jvm;
  std::istringstream options(program.vmOptions);
  for (std::string option; options >> option;) jvm.vmOption(option);
  jvm.agent().timeLimit(TIME_LIMIT);
  ASSERT_TRUE(jvm.run(mainClass, arguments));
  EXPECT_EQ(jvm.out(), program.out);
}

INSTANTIATE_TEST_SUITE_P(, WovenCallsOfPrograms, ValuesIn(PROGRAM_CASES),
                         [](const auto& row) { return row.param.name; });

// The sampler thread links a probe whose class a later loader defined between its samples: a long sampling period
// keeps the probe from its calls no longer than idling does.
TEST(WovenCallsInAPlugin, AProbeThatOnlyALaterLoaderHasIsHeardUnderALongSamplingPeriod) {
  Jvm jvm;
  putFile(jvm.settingsDirectory() / "sampling.txt", "sampling_period_ms=600000");
  // The plug-in comes once the sampler sleeps its period.
  jvm.agent("sampling").vmOption("-Xverify:all").vmOption("-Dwoven.ownProbe.pauseMs=500").timeLimit(TIME_LIMIT);
  ASSERT_TRUE(jvm.run("woven.OwnProbe", {"none"}));
  EXPECT_EQ(jvm.out(), "calls 500 sum 1494\nheard 500\n");
}

// The classes of java.lang.invoke that a JVM loads, from the class-loading lines of -verbose:class on standard output;
// a hidden class counts by the name before its suffix.
std::set<std::string> invokeClassesOf(const Jvm& jvm) {
  std::set<std::string> loaded;
  std::istringstream lines(jvm.out());
  for (std::string line; std::getline(lines, line);) {
    const size_t name = line.find("] java.lang.invoke.");
    if (name == std::string::npos) continue;
    const std::string rest = line.substr(name + 2);
    loaded.insert(rest.substr(0, rest.find_first_of(" /")));
  }
  return loaded;
}

// The forwarders made at the start call only the boot loader's classes, directly: the agent makes no method handle
// until a registration needs one, as the JDK's classes that make them cost every JVM's start-up milliseconds.
TEST(WovenCallsAtTheStart, LoadNoClassOfMethodHandlesThatTheProgramDoesNot) {
  Jvm bare;
  ASSERT_TRUE(bare.vmOption("-verbose:class").run("smoke.Hello"));
  const std::set<std::string> bareClasses = invokeClassesOf(bare);
  ASSERT_THAT(bareClasses, Contains("java.lang.invoke.MethodHandle"));

  Jvm jvm;
  ASSERT_TRUE(jvm.agent().vmOption("-verbose:class").run("smoke.Hello"));
  ASSERT_THAT(jvm.out(), HasSubstr("java.lang.Mirevantor$Callback"));
  std::set<std::string> added;
  std::ranges::set_difference(invokeClassesOf(jvm), bareClasses, std::inserter(added, added.end()));
  EXPECT_THAT(added, IsEmpty());
}

// A program that runs code it does not trust under a security manager, which the JDK has until release 24.
TEST(WovenCallsFirstMade, UnderASecurityManagerAreHeard) {
  if (testJdkVersion() >= 24) GTEST_SKIP() << "no security manager";
  Jvm jvm;
  jvm.agent().vmOption("-Djava.security.manager=allow").timeLimit(TIME_LIMIT);
  ASSERT_TRUE(jvm.run("woven.Guarded"));
  EXPECT_EQ(jvm.out(), "sum 1494 heard 500\n");
}

// A snapshot shows a probe's callback called from the probed method, as the direct call of a class of the boot loader
// does: nothing that stands between them, the agent's or the JDK's, is a frame of the program's.
TEST(WovenCallsInSnapshots, ShowTheProbesCallbackRightBelowTheProbedMethodInTheSamples) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent("sampling").run("woven.Sampled", {"burning"}));
  const CallTree tree = snapshotOf(jvm).callTree("worker");
  const CallTree* probed = tree.find("woven.Work.applyAsInt");
  ASSERT_NE(probed, nullptr) << tree;
  ASSERT_FALSE(probed->callees.empty()) << tree;
  EXPECT_EQ(probed->callees.front().method, "woven.Burning.onEnter") << *probed;
}

TEST(WovenCallsInSnapshots, ShowTheProbesCallbackRightBelowTheProbedMethodInTheAllocations) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent("alloceach=1").run("woven.Sampled", {"noting"}));
  int64_t notes = 0;
  std::set<std::string> callers;  // of the callback, in the stacks of what it allocated
  for (const auto& entry : snapshotOf(jvm).allocationEntries()) {
    if (entry.stack.top() != "woven.Notes.<<init>>") continue;
    notes += entry.objectCount;
    const std::vector<std::string> names = entry.stack.names();
    const auto callback = std::ranges::find(names, "woven.Noting.onEnter");
    callers.insert(callback == names.begin() || callback == names.end() ? "none" : *(callback - 1));
  }
  EXPECT_EQ(notes, 1000);
  EXPECT_THAT(callers, ElementsAre("woven.Work.applyAsInt"));
}

// Tracing weaves the JDK's classes too, while the agent lets java.base read its own classes: what the program then
// asks of java.base's module must answer as it does bare.
TEST(WovenCallsOfTracing, LeaveWhatTheProgramAsksOfJavaBaseAsItIs) {
  Jvm bare;
  ASSERT_TRUE(bare.run("woven.Reads"));
  ASSERT_EQ(bare.out(), "java.lang open to the program: false\n");
  for (const char* exceptions : {"exceptions=on", "exceptions=disable"}) {
    Jvm jvm;
    ASSERT_TRUE(jvm.testAgent("tracing", exceptions).run("woven.Reads"));
    EXPECT_EQ(jvm.out(), bare.out()) << exceptions;
  }
}

// A program of the module path whose module exports nothing registers a probe of its own package.
TEST(WovenCallsInAModule, ReachTheModulesOwnProbe) {
  Jvm jvm;
  const fs::path sources = build::SOURCE_DIRECTORY / "tests/jvm/modules/app";
  const fs::path modules = jvm.workDirectory() / "modules";
  const ProcessResult compiled = runCommand(
      {{build::JDK / "bin/javac", "--add-reads", "app=ALL-UNNAMED", "-cp", build::JAVA_HALF, "-d", modules / "app",
        sources / "module-info.java", sources / "app/Main.java", sources / "app/Probe.java"}});
  ASSERT_EQ(compiled.exitCode, 0) << compiled.err;
  jvm.agent().vmOption("-Xverify:all").vmOption("--module-path=" + modules.string()).timeLimit(TIME_LIMIT);
  ASSERT_TRUE(jvm.run("--module=app/app.Main"));
  EXPECT_EQ(jvm.out(), "sum 1494 heard 500\n");
}

}  // namespace
