// Probes come, go and change their mode in a running JVM. The programs check what the probes count.

#include <gmock/gmock.h>

#include <regex>

#include "support/Emulation.h"
#include "support/Jvm.h"
#include "support/Snapshot.h"
#include "support/Texts.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// Returns void because ASSERT_EQ leaves the function with a plain return, which is legal only in a
// void function. It ends just this helper, so a caller carries on after a tool has failed and its
// next step sees the missing result. The tool's error output is attached to the failure.
void runTool(const std::string& tool, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), build::JDK / "bin" / tool);
  const ProcessResult result = runCommand({arguments});
  ASSERT_EQ(result.exitCode, 0) << result.err;
}

// The classes that have a line of their own under "debug=bci": those that were parsed.
std::vector<std::string> parsedClasses(const Jvm& jvm) {
  // The whole line has to match. Group 1 is the class name, whose first package part must be
  // lower-case letters; group 2 is " SAME" or nothing. So "x 0.5: [3] lifecycle.EarlyTarget 2ms"
  // gives "lifecycle.EarlyTarget", while a line with further words gives no entry.
  const std::regex classLine(R"(\S+ [\d.]+: (?:\[\d\] )?([a-z]+\.[\w.$]+)(?: \d+ms)?( SAME)?)");
  std::vector<std::string> classes;
  for (const std::string& line : linesOf(jvm.log())) {
    std::smatch match;
    // The suffix stays in the entry, so a class logged as "lifecycle.EarlyTarget SAME" does not
    // pass for the bare name in a comparison. A group that took no part yields an empty string.
    if (std::regex_match(line, match, classLine)) classes.push_back(match.str(1) + match.str(2));
  }
  return classes;
}

// gtest builds a new fixture for each test, so every test has its own JVM object, and the watch on
// classes below "lifecycle/" is set before any test body adds options or starts the program.
class ProbeLifecycle : public testing::Test {
 protected:
  ProbeLifecycle() { jvm.watchingWovenBytes("lifecycle/"); }

  // With -Xverify:all the JVM verifies the classes of all loaders, so woven code that breaks the
  // bytecode rules fails the program. The result is handed back rather than asserted here, which
  // lets a test choose ASSERT where it goes on to read the log.
  testing::AssertionResult run(const Jvm::Arguments& scenario, const std::string& options = "") {
    return jvm.agent(options).vmOption("-Xverify:all").run("lifecycle.Registration", scenario);
  }

  // The option that makes the probe lifecycle.Counter part of the Java half, where start-up looks for probes.
  std::string withCounterInJavaHalf() {
    // "jar uf" changes an archive in place, so it works on a copy: the built archive is shared
    // with other tests and has to stay without the additional probe.
    const fs::path archive = jvm.workDirectory() / "agent.jar";
    fs::copy_file(build::JAVA_HALF, archive);
    // For jar, -C holds just for the one file after it, hence its repetition. The nested class
    // goes along because it belongs to the probe: unregistering lists both of them.
    runTool("jar", {"uf", archive, "-C", build::PROGRAM_CLASSES, "lifecycle/Counter.class", "-C",
                    build::PROGRAM_CLASSES, "lifecycle/Counter$Inner.class"});
    return "_agent_cp=" + archive.string();
  }

  Jvm jvm;
};

// The parameter is the scenario that the Java program gets as its sole argument, and also the name
// of the test instance.
class ProbeByName : public ProbeLifecycle, public testing::WithParamInterface<const char*> {};

// Registering finds one loaded class to weave, unregistering finds two. The difference is the
// class loaded in between, which was woven as it came in and must be restored as well.
TEST_P(ProbeByName, ReachesLoadedAndLaterClassesUntilItIsUnregistered) {
  ASSERT_TRUE(run({GetParam()}));
  EXPECT_TRUE(holdsInOrder(jvm.log(),
                           {"Successfully registered probes: 1\n  Registered: lifecycle.Counter\n",
                            "Classes to retransform: 1 (registerByName)\n  lifecycle.EarlyTarget <<< lifecycle.Counter",
                            "Class retransform completed (2)", "Classes to retransform: 2 (unregister)",
                            "Unregistered probe classes: 2\n  Unregistered: lifecycle.Counter\n"
                            "  Unregistered: lifecycle.Counter$Inner\n"}));
}

// The empty first argument leaves the instances without a prefix. The generator returns the
// parameter itself, so a new value may contain only characters that gtest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(, ProbeByName, testing::Values("directory", "stored", "deflated"),
                         [](const auto& info) { return info.param; });

// The Java program makes the checks itself here; the test sees their outcome only through the
// success of the run.
TEST_F(ProbeLifecycle, ByBytesWithAndWithoutDefinitionAndRetransformation) {
  EXPECT_TRUE(run({"bytes"}));
}

// The log has to show two unregistrations with a failed class definition between them. The second
// must list lifecycle.LateTarget twice under a count of 2, so entries that share a name are not
// folded into one.
TEST_F(ProbeLifecycle, UnregisteringReachesTheClassesLoadedSinceTheRegistration) {
  ASSERT_TRUE(run({"unregistered"}));
  EXPECT_TRUE(
      holdsInOrder(jvm.log(), {"Classes to retransform: 1 (unregister)\n  lifecycle.LateTarget <<< lifecycle.Counter",
                               "DefineClass exception: ",
                               "Classes to retransform: 2 (unregister)\n  lifecycle.LateTarget <<< lifecycle.Counter"
                               "\n  lifecycle.LateTarget <<< lifecycle.Counter"}));
}

// A change of mode retransforms the probe's own classes, the nested one included, rather than the
// classes it is woven into. Setting a mode that already holds must be reported as no change.
TEST_F(ProbeLifecycle, ModesSwitchTheCallbacksAndAutoFollowsCpuProfiling) {
  ASSERT_TRUE(run({"modes"}));
  EXPECT_TRUE(
      holdsInOrder(jvm.log(), {"Probe classes to retransform: 2\n  lifecycle.Counter\n  lifecycle.Counter$Inner",
                               "Probe classes retransform completed",
                               "Changing probe activity modes: nothing has changed: \n  lifecycle.Counter"}));
}

TEST_F(ProbeLifecycle, SupertypesAnnotationsPrefixesAndTheFilterChooseTheClasses) {
  // The filter has to be in place before the JVM starts. The filtered class still appears among
  // the three classes to retransform, so that list alone does not show the filter at work; the
  // rest is left to the program's own checks.
  putFile(jvm.settingsDirectory() / "bci_filter.txt", "lifecycle.Shapes$Filtered");
  ASSERT_TRUE(run({"selection"}));
  EXPECT_TRUE(holdsInOrder(jvm.log(), {"bci_filter.txt specified:\nlifecycle.Shapes$Filtered\n",
                                       "Classes to retransform: 3 (registerByBytecode)\n"
                                       "  lifecycle.Shapes$Filtered <<< lifecycle.Picky$BySupertype\n"
                                       "  lifecycle.Shapes$Polygon <<< lifecycle.Picky$BySupertype\n"
                                       "  lifecycle.Shapes$Square <<< lifecycle.Picky$BySupertype\n"}));
}

TEST_F(ProbeLifecycle, BadArgumentsAndRefusalsOfTheJvmReachTheCaller) {
  // The scenario provokes failures on purpose, so errors in the agent's log are expected here.
  jvm.allowLoggedErrors();
  EXPECT_TRUE(run({"failures"}));
}

TEST_F(ProbeLifecycle, AClassThatTheJvmRefusesDoesNotHoldUpTheOthers) {
  ASSERT_TRUE(run({"spoilt"}));
  EXPECT_THAT(jvm.log(), HasSubstr("warning: class cannot be retransformed: lifecycle.Spoilt$UnlinkableTarget: "));
}

// Starts the JVM directly instead of through run(), so this test does without -Xverify:all. The
// smaller argument keeps it short under emulation.
TEST_F(ProbeLifecycle, ChangesOnManyThreadsNeitherFailNorBlockClassLoading) {
  EXPECT_TRUE(jvm.agent().run("lifecycle.Registration", {"races", isEmulated() ? "3" : "20"}));
}

TEST_F(ProbeLifecycle, StartupRegistersTheBuiltInProbesAndThoseOfTheOptions) {
  const std::string archive = withCounterInJavaHalf();
  // Pairs of agent options and the count that the program must print. "probe_auto" counts here
  // because "sampling" turns on the CPU profiling that it follows. In the last case the unknown
  // class no.Such leaves even the valid probe named before it at 0.
  const std::pair<std::string, std::string> cases[] = {
      {"probe_on=lifecycle.Counter", "22"},
      {"probe_off=lifecycle.Counter", "0"},
      {"probe_auto=lifecycle.Counter,sampling", "22"},
      {"probe_on=lifecycle.Counter,probe_on=no.Such", "0"},
  };
  std::string logs;
  for (const auto& [options, count] : cases) {
    // Options are read at start-up, so each case needs a JVM of its own. The fixture's JVM never
    // runs in this test; it only lends its directory for the archive, which all cases share.
    Jvm each;
    ASSERT_TRUE(each.agent(archive + ',' + options).run("lifecycle.Registration", {"count"}));
    EXPECT_EQ(each.out(), "ready\n" + count + '\n') << options;
    // Logs are joined in the order of the cases, so the check below can expect the registration
    // from an earlier case before the error from the last one.
    logs += each.log();
  }
  // Nine are the eight built-in probes, which an agent without further probes registers too, and
  // lifecycle.Counter.
  EXPECT_TRUE(holdsInOrder(logs, {"Successfully registered probes: 9\n  Registered: com.quorvex.probes.mirevantor.Ant",
                                  "Error: probe class no.Such: class not found where probes are looked up: "}));
}

TEST_F(ProbeLifecycle, AnAttachWeavesTheLoadedClassesEvenAfterOneThatFailed) {
  // This archive has the probe but not the Java half, so the first attach fails after it has registered the probe.
  const std::string failing = "disableall,probe_off=lifecycle.Counter,_agent_cp=" + build::PROGRAMS.string();
  // The failing attach registers the probe switched off, this one asks for it switched on. The
  // second attach therefore has to overrule what the first left behind, and to weave
  // lifecycle.EarlyTarget, which is loaded by then.
  const std::string working = "probe_on=lifecycle.Counter," + withCounterInJavaHalf();
  Process& process = jvm.allowLoggedErrors().start("lifecycle.Registration", {"count"});
  ASSERT_TRUE(process.waitForOutput("ready"));
  ASSERT_THAT(jvm.attach(failing), HasSubstr("return code: -1"));
  ASSERT_THAT(jvm.attach(working), HasSubstr("return code: 0"));
  ASSERT_TRUE(jvm.finish());

  EXPECT_EQ(jvm.out(), "ready\n11\n");
  EXPECT_THAT(jvm.log(), HasSubstr("Classes to retransform: 1 (apply probes after attach)\n  lifecycle.EarlyTarget"));
}

// The first attach fails on the given call: before the agent has started its threads, or after.
class FailedAttach : public ProbeLifecycle, public testing::WithParamInterface<std::tuple<const char*, int>> {};

TEST_P(FailedAttach, LeavesNativesThatRefuseAndALaterAttachWorksOrSaysWhy) {
  const auto [function, callsBefore] = GetParam();
  // True only for ("RunAgentThread", 0): with one such call let through, or with a failure in
  // GetLoadedClasses, threads are already running. The string_view makes this a comparison of
  // text; two char pointers would compare addresses.
  const bool isBeforeThreads = std::string_view(function) == "RunAgentThread" && callsBefore == 0;
  Process& process =
      jvm.allowLoggedErrors().start("lifecycle.Registration", {"attaches", function, std::to_string(callsBefore)});
  ASSERT_TRUE(process.waitForOutput("ready"));
  ASSERT_THAT(jvm.attach(""), HasSubstr("return code: -1"));
  // An empty line lets the program go on from its pause. The wait that follows asks for "\nready"
  // because the first "ready" opens the output without a newline before it and could otherwise
  // satisfy the wait at once.
  process.sendLine("");
  ASSERT_TRUE(process.waitForOutput("\nready"));
  // A failure before the threads started can be made good by attaching again. After that point the
  // agent refuses every later attach and gives the reason in its log.
  EXPECT_THAT(jvm.attach(""), HasSubstr(isBeforeThreads ? "return code: 0" : "return code: -1"));
  process.sendLine("");
  ASSERT_TRUE(jvm.finish());

  if (isBeforeThreads) {
    // Here the failed attach leaves calls that are refused with a message, and counting starts at
    // 1 after the second attach. In the other branch calls are answered after the first failure
    // already, so the next figure is 2.
    EXPECT_EQ(jvm.out(), "ready\nfailed: the profiler agent failed to attach; see its log\nready\nnext: 1 7\n");
  } else {
    EXPECT_EQ(jvm.out(), "ready\nfailed: 1 7\nready\nnext: 2 7\n");
    EXPECT_THAT(jvm.log(), HasSubstr("Cannot start: an earlier attach failed after the agent had started its threads"));
  }
}

INSTANTIATE_TEST_SUITE_P(, FailedAttach,
                         testing::Values(std::tuple("RunAgentThread", 0), std::tuple("RunAgentThread", 1),
                                         std::tuple("GetLoadedClasses", 0)),
                         [](const auto& info) {
                           // The number belongs in the name because RunAgentThread occurs twice
                           // and gtest needs distinct names: RunAgentThread0 and RunAgentThread1.
                           return std::get<0>(info.param) + std::to_string(std::get<1>(info.param));
                         });

TEST_F(ProbeLifecycle, TheExampleRecordsItsRows) {
  const fs::path examples = build::SOURCE_DIRECTORY / "examples";
  const fs::path classes = jvm.workDirectory() / "classes";
  runTool("javac", {"-cp", build::JAVA_HALF, "-d", classes, examples / "Shop.java", examples / "CheckoutProbe.java"});
  runTool("jar", {"cf", jvm.workDirectory() / "probe.jar", "-C", classes, "CheckoutProbe.class"});
  // The probe must be packed before this removal. Afterwards probe.jar is the only place to find
  // it, so the run proves that it is loaded from there and not from the class path.
  fs::remove(classes / "CheckoutProbe.class");
  ASSERT_TRUE(jvm.agent("onexit=snapshot").classPath(classes).run("Shop", {"probe.jar"}));

  const Snapshot snapshot = snapshotOf(jvm);
  std::vector<std::string> rows;
  for (const auto& row : snapshot.eventsOf("Checkout")) {
    rows.push_back(row.text("Customer") + ' ' + std::to_string(row.number("Items")) + ' ' + row.text("exception_str"));
    EXPECT_GE(row.number("uptime_ns.end"), row.number("uptime_ns"));
  }
  // "Ada 3 " ends in a space because the exception text is empty for a checkout that succeeded.
  // ElementsAre also fixes the order and rules out further rows.
  EXPECT_THAT(rows, ElementsAre("Ada 3 ", "Grace 0 java.lang.IllegalArgumentException: empty basket"));
}

TEST(ClassLoadHook, ParsesOnlyTheClassesThatAProbeNames) {
  Jvm builtInOnly;
  ASSERT_TRUE(builtInOnly.agent("debug=bci").run("smoke.Hello"));
  EXPECT_THAT(builtInOnly.log(), HasSubstr("Successfully registered probes: 8"));
  // Eight registered probes and yet no parsed class: none of them names a class that this program
  // loads, so the hook must pass over everything unparsed.
  EXPECT_THAT(parsedClasses(builtInOnly), IsEmpty());

  Jvm jvm;
  ASSERT_TRUE(jvm.agent("debug=bci_times").run("lifecycle.Registration", {"stored"}));
  // The bare names also show that both classes were changed, since an unchanged one would carry "
  // SAME".
  EXPECT_THAT(parsedClasses(jvm), ElementsAre("lifecycle.EarlyTarget", "lifecycle.LateTarget"));
  EXPECT_THAT(jvm.log(), HasSubstr("total classes: processed=2 instrumented=2 "));
}

TEST(ClassLoadHook, LeavesAloneWhatItCannotChangeAndSaysWhy) {
  Jvm jvm;
  jvm.agent("debug=bci,onexit=snapshot,_dump_classes=dump").allowLoggedErrors();
  ASSERT_TRUE(jvm.watchingWovenBytes("lifecycle/").run("lifecycle.OddClasses"));
  EXPECT_TRUE(holdsInOrder(jvm.log(), {"warning: resulting constant pool is too big: lifecycle.FullPoolTarget",
                                       "the previous exception happened while processing lifecycle/StarvedTarget",
                                       "skipping non-CAFEBABE: lifecycle.BrokenTarget",
                                       "the previous exception happened while processing lifecycle/BrokenTarget",
                                       "invalid class: lifecycle.BrokenTarget", "invalid class: NULL"}));
  // Unlike the classes above, this one must not be mentioned at all, not even in a warning.
  EXPECT_THAT(jvm.log(), Not(HasSubstr("OldInterface")));

  const Snapshot snapshot = snapshotOf(jvm);
  std::vector<std::string> markedAsWoven;
  for (const auto& [id, method] : snapshot.methods) {
    // There is one entry for each marked method, not for each class. The expectation of three
    // names therefore also says that each of these classes has exactly one marked method.
    if ((method.flags & 0x10) != 0) markedAsWoven.push_back(snapshot.text(method.classNameId));
  }
  EXPECT_THAT(markedAsWoven,
              ElementsAre("lifecycle.WarmTarget", "lifecycle.NamelessTarget", "lifecycle.NewInterfaceTarget"));

  const auto dumped = [&](const char* suffix) { return filesIn(jvm.workDirectory() / "dump", suffix); };
  // The dump from before weaving must equal the compiled file byte for byte. If there is no such
  // dump, at(0) throws and the test fails instead of reading past the end.
  EXPECT_EQ(contentsOf(dumped("_lifecycle_Support_before.class").at(0)),
            contentsOf(build::PROGRAM_CLASSES / "lifecycle/Support.class"));
  // The suffix does not match the "_before.class" file, so an empty list means that no changed
  // version of lifecycle.Support was written.
  EXPECT_THAT(dumped("_lifecycle_Support.class"), IsEmpty());
  // A class of the system loader calls the probe through its forwarder.
  EXPECT_THAT(contentsOf(dumped("_lifecycle_NamelessTarget.class").at(0)), HasSubstr("java/lang/Mirevantor$Probe"));
}

}  // namespace
