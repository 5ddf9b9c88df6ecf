// The Java half: how it names snapshots, its timers, and the general natives that it can call.

#include <gmock/gmock.h>

#include "support/Jvm.h"
#include "support/Snapshot.h"
#include "support/Texts.h"

namespace {

using testing::HasSubstr;
using testing::Not;

std::vector<std::string> snapshotNames(const Jvm& jvm) {
  std::vector<std::string> names;
  for (const auto& file : jvm.snapshotFiles()) names.push_back(file.filename());
  return names;
}

TEST(SnapshotNames, HoldTheCleanedSessionNameAndTheLocalDate) {
  // At every moment one of these zones has another date than UTC.
  for (const std::string zone : {"Etc/GMT-14", "Etc/GMT+12"}) {
    const std::string offset = zone == "Etc/GMT-14" ? "ZONE-14" : "ZONE+12";
    const auto expectedName = [&] {
      return linesOf(runCommand({{"date", "+..-a-b-%F.snapshot"}, {{"TZ", offset}}}).out).at(0);
    };
    const std::string before = expectedName();
    Jvm jvm;
    jvm.vmOption("-Duser.timezone=" + zone).vmOption("-Duser.language=th").vmOption("-Duser.country=TH");
    ASSERT_TRUE(jvm.agent("sampling,sessionname=../a:b").run("smoke.Hello"));
    EXPECT_THAT(snapshotNames(jvm), testing::ElementsAre(testing::AnyOf(before, expectedName())));
  }
}

TEST(SnapshotNames, JvmsThatShareAFormatNeverShareAFile) {
  const TempDirectory shared;
  putFile(shared / "s.snapshot", "precious");
  std::array<Jvm, 4> jvms;
  for (Jvm& jvm : jvms) jvm.agent("sampling,snapshot_name_format=s,dir=" + shared.path().string()).start("smoke.Hello");
  for (Jvm& jvm : jvms) ASSERT_TRUE(jvm.finish());

  EXPECT_EQ(contentsOf(shared / "s.snapshot"), "precious");
  for (const char* name : {"s-1.snapshot", "s-2.snapshot", "s-3.snapshot", "s-4.snapshot"}) {
    EXPECT_NO_THROW(Snapshot::read(shared / name)) << name;
  }
}

TEST(SnapshotNames, DependOnNothingThatJavaThinksOfFiles) {
  Jvm jvm;
  jvm.environment("LC_ALL", "C").vmOption("-Duser.home=/proc/none");
  if (testJdkVersion() < 24) jvm.vmOption("-Djava.security.manager");
  ASSERT_TRUE(jvm.agent("sampling,sessionname=é😀,snapshot_name_format=ß-{sessionname}").run("smoke.Hello", {"9"}, 9));
  EXPECT_EQ(snapshotOf(jvm).file, jvm.settingsDirectory() / "snapshots/ß-é😀.snapshot");
}

// A directory that takes no snapshot is told of at the start already; a name that the file system refuses is not.
TEST(SnapshotNames, AFailureGoesToStandardErrorAndLeavesTheExitCode) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent("sampling,snapshot_name_format=" + std::string(300, 'n')).run("smoke.Hello", {"9"}, 9));
  EXPECT_EQ(jvm.out(), "Hello\n");
  EXPECT_THAT(jvm.err(), testing::AllOf(HasSubstr("Cannot capture snapshot: cannot create "),
                                        HasSubstr("nnn.snapshot: Filename too long\n")));
}

TEST(Triggers, TimersCaptureAgainAndAgainUntilTheProgramEnds) {
  Jvm jvm;
  putFile(
      jvm.settingsDirectory() / "triggers.txt",
      "# A comment\r\n\nUsedMemoryListener threshold=80\n\tCaptureMemorySnapshot\nTimerListener delay=1s\n  Reboot\n");
  jvm.agent("periodicperf=1,periodicmem=2,snapshot_name_format=s").start("agent.Busy");
  ASSERT_TRUE(eventually([&] { return jvm.snapshotFiles().size() >= 4; }));
  ASSERT_TRUE(jvm.finish());

  // Each snapshot lists the earlier ones, with their flags.
  const std::vector<Snapshot> snapshots = snapshotsOf(jvm);
  EXPECT_GE(std::ranges::count(snapshots, false, &Snapshot::hasHeap), 2);
  EXPECT_GE(std::ranges::count(snapshots, true, &Snapshot::hasHeap), 1);
  for (const Snapshot& snapshot : snapshots) {
    EXPECT_EQ(snapshot.snapshots.empty(), snapshot.file.filename() == "s.snapshot");
    for (const auto& [index, row] : snapshot.snapshots) {
      const auto listed =
          std::ranges::find(snapshots, std::filesystem::path(snapshot.text(row.nameId)), &Snapshot::file);
      ASSERT_NE(listed, snapshots.end());
      EXPECT_EQ(row.flags, listed->hasHeap());
    }
  }
  EXPECT_THAT(jvm.log(), HasSubstr("warning: unsupported triggers passed over: 2 (lines 3-4, 5-6)\n"));
}

TEST(Natives, ReachFieldsMethodsAndClasses) {
  EXPECT_TRUE(Jvm().agent().allowLoggedErrors().run("agent.Reflection"));
}

TEST(Natives, ReportOnTheAgentAndWriteMessages) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent("sampling").run("agent.Status"));
  EXPECT_TRUE(holdsInOrder(jvm.out(),
                           {"status=10004 capabilities=64000 period=1000 forced=true collected=true\n", "to stdout"}));
  EXPECT_THAT(jvm.out() + jvm.err(), Not(HasSubstr("only logged")));
  EXPECT_THAT(jvm.err(), HasSubstr("to stderr"));
  EXPECT_TRUE(holdsInOrder(jvm.log(), {"only logged\n", "Category: text\n", "Lonely category\n"}));
  const TableImage::Event lonely = snapshotOf(jvm).eventsOf("Message").back();
  EXPECT_EQ(lonely.text("Category") + '/' + lonely.text("Message") + '/' + lonely.text("Detail"),
            "Profiler/Lonely category/");

  Jvm other;
  ASSERT_TRUE(other.agent("exceptions=on,withdebugger,telemetryperiod=250,_no_jvmti_gc").run("agent.Status"));
  EXPECT_THAT(other.out(), HasSubstr("status=10400 capabilities=48000 period=250 forced=false"));
}

// The entry points of the Java half that control the agent, in the order that security.Sandboxed tries them, and what
// each answers to code that holds the agent's permission.
const std::pair<const char*, const char*> CONTROLLING_ENTRY_POINTS[] = {
    {"registerProbesByBytecode", "null"},
    {"registerProbesByBytecode define", "null"},
    {"registerProbesByBytecode template", "null"},
    {"addProbePath", "null"},
    {"registerProbesByName", "null"},
    {"getFieldId", "found"},
    {"getMethodID", "found"},
    {"getFieldObjectValue", "hidden"},
    {"getFieldLongValue", "7"},
    {"getFieldIntValue", "3"},
    {"setFieldObjectValue", "null"},
    {"callObjectMethod0", "revealed"},
    {"callObjectMethod1", "echoed"},
    {"findLoadedClass", "security.Secret"},
    {"captureSnapshot", "null"},
    {"startCpuProfiling", "null"},
    {"Natives", "wrote"},
    {"WovenCalls.callSite", "answered"},
};

// Puts the JDK's security manager in force, with a policy that grants reading files and properties, and `grants`.
Jvm& underPolicy(Jvm& jvm, const std::string& grants) {
  const std::filesystem::path policy = jvm.workDirectory() / "sandbox.policy";
  putFile(policy,
          "grant {\n"
          "  permission java.io.FilePermission \"<<ALL FILES>>\", \"read\";\n"
          "  permission java.util.PropertyPermission \"*\", \"read\";\n" +
              grants + "};\n");
  return jvm.vmOption("-Djava.security.manager").vmOption("-Djava.security.policy==" + policy.string());
}

// Runs security.Sandboxed with the agent's permission where `granted`; from JDK 24 on, which has no security manager,
// with every permission.
testing::AssertionResult runSandboxed(Jvm& jvm, bool granted) {
  if (testJdkVersion() < 24) {
    underPolicy(jvm, granted ? "  permission com.quorvex.runtime.AgentPermission \"control\";\n" : "");
  }
  jvm.vmOption("-Xverify:all")
      .vmOption("-Dsecurity.jar=" + build::PROGRAMS.string())
      .vmOption("-Dsecurity.escape=" + (jvm.workDirectory() / "escaped").string())
      .vmOption("-Dsecurity.snapshot=" + (jvm.workDirectory() / "captured.snapshot").string());
  return jvm.run("security.Sandboxed");
}

std::string sandboxedOut(bool granted) {
  std::string out;
  for (const auto& [entryPoint, answer] : CONTROLLING_ENTRY_POINTS) {
    out += std::string(entryPoint) + ": " + (granted ? answer : "refused") + "\n";
  }
  return out + (granted ? "secret changed\nheard by bytecode 10, by name 10\nescaped true\ncaptured true\n"
                        : "secret hidden\nheard by bytecode 0, by name 0\nescaped false\ncaptured false\n");
}

// Code without the permission weaves nothing, defines nothing, reaches no member and writes no file through the
// agent, while the agent traces it, and records its exit, as everywhere.
TEST(UnderASecurityManager, CodeWithoutTheAgentsPermissionControlsNothing) {
  if (testJdkVersion() >= 24) GTEST_SKIP() << "no security manager";
  Jvm jvm;
  jvm.testAgent("tracing", "tracing");
  ASSERT_TRUE(runSandboxed(jvm, false));
  EXPECT_EQ(jvm.out(), sandboxedOut(false));
  const Snapshot snapshot = snapshotOf(jvm);
  EXPECT_EQ(snapshot.profileOf("security.Sandboxed.callProbed", "main").invocationCount, 10);
  EXPECT_EQ(snapshot.profileOf("security.Sandboxed.main", "main").invocationCount, 1);
}

// With the permission every entry point serves as without a security manager, and what it wove is heard in code that
// holds no permission at all.
TEST(UnderASecurityManager, CodeWithTheAgentsPermissionControlsTheAgentAndWovenCodeNeedsNone) {
  Jvm jvm;
  ASSERT_TRUE(runSandboxed(jvm.testAgent("tracing"), true));
  EXPECT_EQ(jvm.out(), sandboxedOut(true));
  EXPECT_NO_THROW(Snapshot::read(jvm.workDirectory() / "captured.snapshot"));
  // The template's table is made at the first call that its probe hears, by code without the permission.
  const std::vector<Snapshot> snapshots = snapshotsOf(jvm);
  const auto atExit = std::ranges::find_if(
      snapshots, [&](const Snapshot& snapshot) { return snapshot.file != jvm.workDirectory() / "captured.snapshot"; });
  ASSERT_NE(atExit, snapshots.end());
  EXPECT_EQ(atExit->eventsOf("Listened Calls").size(), 10U);
}

// The agent's own start-up, its timers and its snapshot at the exit, which may run below the program's code, need no
// permission of the program's.
TEST(UnderASecurityManager, TheAgentsOwnWorkNeedsNone) {
  if (testJdkVersion() >= 24) GTEST_SKIP() << "no security manager";
  Jvm timed;
  putFile(timed.settingsDirectory() / "triggers.txt", "TimerListener delay=1s\n  CapturePerformanceSnapshot\n");
  underPolicy(timed, "").agent("sampling,snapshot_name_format=s").start("agent.Busy");
  ASSERT_TRUE(eventually([&] { return timed.snapshotFiles().size() >= 2; }));
  ASSERT_TRUE(timed.finish());
  EXPECT_GE(snapshotsOf(timed).size(), 3U);

  Jvm exiting;
  underPolicy(exiting, "  permission java.lang.RuntimePermission \"exitVM.*\";\n").agent("sampling");
  ASSERT_TRUE(exiting.run("smoke.Hello", {"9"}, 9));
  EXPECT_NO_THROW(snapshotOf(exiting));
}

// A probe's class that a loader defines after the registration, where no loader that the agent may ask has it, takes
// the probe's calls only if its code holds the agent's permission: else code without it would hear, and run in, the
// calls of every class that the probe is woven into.
TEST(UnderASecurityManager, AProbesClassThatALoaderDefinesLaterNeedsThePermission) {
  if (testJdkVersion() >= 24) GTEST_SKIP() << "no security manager";
  Jvm jvm;
  underPolicy(jvm,
              "  permission com.quorvex.runtime.AgentPermission \"control\";\n"
              "  permission java.lang.RuntimePermission \"createClassLoader\";\n"
              "  permission java.lang.RuntimePermission \"getProtectionDomain\";\n");
  ASSERT_TRUE(jvm.vmOption("-Xverify:all").agent("sampling").run("security.Hijacking"));
  EXPECT_EQ(jvm.out(), "heard by the sandboxed copy 0, by the permitted one some\n");
  EXPECT_THAT(jvm.log(), HasSubstr("warning: the class security.Overhears of a loader of class "
                                   "security.Hijacking$Sandbox is not linked to the probe of that name, as its code "
                                   "lacks the agent's permission\n"));
  EXPECT_THAT(jvm.log(), Not(HasSubstr("go to its class of a loader of class security.Hijacking$Sandbox")));
  EXPECT_THAT(jvm.log(), HasSubstr("go to its class of a loader of class security.Hijacking$Permitted"));
}

}  // namespace
