// CPU tracing, call counting and the allocation modes of instrumented code at run time, with the test library.

#include <gmock/gmock.h>

#include <regex>

#include "support/Emulation.h"
#include "support/Jvm.h"
#include "support/Snapshot.h"
#include "support/Texts.h"

namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::Ge;
using testing::HasSubstr;
using testing::Le;
using testing::Not;

constexpr int64_t MS = 1'000'000;
constexpr int64_t CLOCK_SLACK = 2 * MS;
constexpr int FIB_20_CALLS = 21'891;
constexpr const char* FIB = "traced.Support.fib";

using CallsByLine = std::map<int, int64_t>;
using Counts = std::map<std::string, int64_t>;

Snapshot captured(const Jvm& jvm, const std::string& name) {
  return Snapshot::read(jvm.workDirectory() / (name + ".snapshot"));
}

int64_t countedCalls(const Snapshot& snapshot, const std::string& method) {
  const auto row = snapshot.callCounts.find(snapshot.findMethods(method).at(0).id);
  return row != snapshot.callCounts.end() ? row->second.count : 0;
}

CallsByLine callsByLine(const Snapshot& snapshot, const std::string& method) {
  CallsByLine calls;
  for (const auto& entry : snapshot.cpuEntries()) {
    if (entry.stack.top() == method) calls[entry.stack.calls.back().line] += entry.invocationCount;
  }
  return calls;
}

// What traced.Calls must leave.
void expectTracedCalls(const Jvm& jvm, bool withLines) {
  const Snapshot snapshot = captured(jvm, "traced");
  EXPECT_EQ(snapshot.profileOf(FIB).invocationCount, FIB_20_CALLS);
  EXPECT_EQ(snapshot.profileOf(FIB, "fresh").invocationCount, FIB_20_CALLS);

  std::smatch lines;
  const std::string out = jvm.out();
  // A woven class keeps its source file and lines, also when it was retransformed while main() ran.
  ASSERT_TRUE(std::regex_search(out, lines, std::regex("Calls\\.java (\\d+)\nCalls\\.java (\\d+)\n"))) << out;
  const CallsByLine expected =
      withLines ? CallsByLine{{std::stoi(lines[1]), 3}, {std::stoi(lines[2]), 1}} : CallsByLine{{0, 4}};
  EXPECT_EQ(callsByLine(snapshot, "traced.Calls.callee"), expected);
}

void expectCountedCalls(const Jvm& jvm) {
  const Snapshot snapshot = captured(jvm, "counted");
  EXPECT_EQ(countedCalls(snapshot, FIB), FIB_20_CALLS);
  EXPECT_TRUE(snapshot.cpuProfiling.empty());
}

TEST(Tracing, SeesEveryCallAndItsLine) {
  Jvm jvm;
  ASSERT_TRUE(jvm.testAgent("tracing").vmOption("-Xverify:all").run("traced.Calls"));
  expectTracedCalls(jvm, true);
  expectCountedCalls(jvm);
  EXPECT_THAT(jvm.log(), AllOf(Not(HasSubstr("warning: p_m_")), Not(HasSubstr("loaded before agent attached"))));
}

TEST(Tracing, ObeysTheInternalOptions) {
  Jvm jvm;
  const Command unpack{{build::JDK / "bin/jar", "xf", build::JAVA_HALF}, {}, jvm.tempDirectory()};
  ASSERT_EQ(runCommand(unpack).exitCode, 0);
  jvm.testAgent("tracing", "_tracing_disable_lines,_cf8,_agent_cp=" + jvm.tempDirectory().string());
  ASSERT_TRUE(jvm.run("traced.Calls"));
  expectTracedCalls(jvm, false);
  expectCountedCalls(jvm);
}

TEST(Tracing, DoesWithoutLinesAndCountingIfUnsafeIsUnusable) {
  std::vector<std::string> options{"--limit-modules=java.base"};
  if (testJdkVersion() >= 23) {
    options.insert(options.end(), {"--sun-misc-unsafe-memory-access=deny", "--sun-misc-unsafe-memory-access=debug"});
  }
  for (const std::string& option : options) {
    SCOPED_TRACE(option);
    Jvm jvm;
    ASSERT_TRUE(jvm.testAgent("tracing").vmOption(option).run("traced.Calls"));
    expectTracedCalls(jvm, false);
    EXPECT_THAT(jvm.log(), HasSubstr("warning: lines not available (no Unsafe)"));
    EXPECT_THAT(jvm.out(), HasSubstr("Cannot start call counting: call counting is not available in this JVM"));
  }
}

TEST(Tracing, StartsWithTheJvm) {
  Jvm jvm;
  ASSERT_TRUE(jvm.testAgent("tracing", "tracing").run("smoke.Hello"));
  EXPECT_EQ(snapshotOf(jvm).profileOf("smoke.Hello.main", "main").invocationCount, 1);
}

TEST(Tracing, ReachesTheClassesThatWereLoadedBeforeAnAttach) {
  Jvm jvm;
  Process& program = jvm.environment("ZFX_TEST_ENABLE", "tracing").start("traced.Calls", {"wait"});
  ASSERT_TRUE(program.waitForOutput("ready"));
  ASSERT_THAT(jvm.attach("_on_attach_retransform_batch_count=3,_on_attach_retransform_pause_ms=1", build::TEST_AGENT),
              HasSubstr("return code: 0"));
  ASSERT_TRUE(jvm.finish());
  expectTracedCalls(jvm, true);
  expectCountedCalls(jvm);

  const std::string log = jvm.log();
  const std::string title = " (loaded before agent attached)";
  EXPECT_TRUE(holdsInOrder(log, {title, "  java.lang.String\n", "  traced.Calls\n", ", batch size: ", " done, ",
                                 "sleeping for 1 ms...", " done, ", "sleeping for 1 ms...", " done, 0 remains"}));
  EXPECT_EQ(log.find(title), log.rfind(title));
  EXPECT_LT(log.rfind("sleeping for"), log.find(" done, 0 remains"));
  EXPECT_THAT(log, Not(HasSubstr("retransform failed")));
}

TEST(Tracing, AClassThatCannotBeLinkedDoesNotHoldUpItsBatchAfterAnAttach) {
  Jvm jvm;
  jvm.environment("ZFX_TEST_ENABLE", "tracing");
  ASSERT_TRUE(jvm.start("traced.Calls", {"wait", "lifecycle/Spoilt$UnlinkableTarget.class"}).waitForOutput("ready"));
  ASSERT_THAT(jvm.attach("_on_attach_retransform_batch_size=100000", build::TEST_AGENT), HasSubstr("return code: 0"));
  ASSERT_TRUE(jvm.finish());
  expectTracedCalls(jvm, true);
  EXPECT_TRUE(holdsInOrder(jvm.log(), {", batch size: 100000", "error: class retransform failed: return_code=",
                                       "cannot be retransformed: lifecycle.Spoilt$UnlinkableTarget", " 0 remains"}));
}

// With the JVM's exception events, and with the probe that stands in for them.
class TracedTimes : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Tracing, TracedTimes, testing::Values("exceptions=on", "exceptions=disable"),
                         [](const auto& info) { return info.index == 0 ? "Events" : "Probe"; });

// The time of a method of traced.Times is what it and its callees have burnt, and a little for everything else.
CallTree expectTime(const Snapshot& snapshot, const std::string& thread, const std::string& method, int64_t burntMs) {
  const CallTree all = snapshot.callTree(thread);
  const CallTree* call = all.find("traced.Times." + method);
  if (call == nullptr) throw std::runtime_error(method + " was not traced on " + thread);
  EXPECT_GE(call->timeNs, burntMs * MS - CLOCK_SLACK) << method << all;
  return *call;
}

TEST_P(TracedTimes, NestAndSurviveExceptionsCapturesAndThreadEnds) {
  Jvm jvm;
  ASSERT_TRUE(jvm.testAgent("tracing", GetParam()).run("traced.Times"));
  const Snapshot end = captured(jvm, "end");

  const CallTree outer = expectTime(end, "nesting", "outer", 100);
  const CallTree inner = expectTime(end, "nesting", "inner", 60);
  EXPECT_EQ(inner.invocationCount, 2);
  EXPECT_GE(inner.timeNs, end.callTree("nesting").find(inner.method)->callees.at(0).timeNs);
  EXPECT_THAT(outer.timeNs - inner.timeNs, AllOf(Ge(40 * MS), Le(250 * MS))) << "CPU time leaves out the sleep";
  EXPECT_GE(end.profileOf("traced.Support.sleep", "nesting").timeNs, 300 * MS - CLOCK_SLACK);

  // What follows a catch belongs to the catcher, not to the frames that the exception has unwound.
  const CallTree catches = expectTime(end, "catching", "catches", 180);
  EXPECT_EQ(catches.invocationCount, 1);
  ASSERT_NE(catches.callee("traced.Times.inner"), nullptr) << catches;
  EXPECT_EQ(catches.callee("traced.Times.inner")->invocationCount, 3);
  const CallTree passesOn = expectTime(end, "catching", "passesOn", 30);
  EXPECT_EQ(passesOn.invocationCount, 3);
  EXPECT_LE(passesOn.timeNs, catches.timeNs - 150 * MS);
  expectTime(end, "dying", "dies", 50);
  // The same when the catcher is left at once: the frames are charged up to the exception.
  const CallTree recovers = expectTime(end, "recovering", "recovers", 600);
  EXPECT_GE(recovers.ownTimeNs(), 600 * MS - CLOCK_SLACK) << recovers;
  ASSERT_NE(recovers.callee("traced.Times.catcher"), nullptr) << recovers;
  EXPECT_LT(recovers.callee("traced.Times.catcher")->timeNs, 100 * MS) << recovers;
  EXPECT_THAT(jvm.log(), Not(HasSubstr("warning: p_m_exit: 3"))) << "every exit found its frame";

  // A capture and a stop read the thread's time from a clock that counts ticks, which on a busy machine is far off.
  constexpr int FAR_OFF = 3;
  expectTime(captured(jvm, "middle"), "capturing", "capturesMidCall", 150 / FAR_OFF);
  const CallTree whole = expectTime(end, "capturing", "capturesMidCall", 150);
  EXPECT_EQ(whole.invocationCount, 1);
  EXPECT_LE(whole.ownTimeNs(), 150 * MS / FAR_OFF) << "the time before the capture is charged once";

  EXPECT_LT(expectTime(end, "clearing", "clearsMidCall", 30).timeNs, 200 * MS);
  EXPECT_LT(expectTime(end, "stopping", "stopsMidCall", 100 / FAR_OFF).timeNs, 350 * MS);
}

// An exception that leaves a privileged action passes through its bridge method and through the JDK's code on its way
// to the caller: each traced frame that it leaves is closed, and the caller's stack goes on.
TEST_P(TracedTimes, CloseTheFramesOfAnActionThatThrows) {
  Jvm jvm;
  ASSERT_TRUE(jvm.testAgent("tracing", GetParam()).run("traced.Privileged"));
  const CallTree all = captured(jvm, "end").callTree("privileged");
  const CallTree* caller = all.find("traced.Privileged.caller");
  ASSERT_NE(caller, nullptr) << all;
  ASSERT_NE(caller->callee("traced.Privileged.inner"), nullptr) << all;
  EXPECT_EQ(caller->callee("traced.Privileged.inner")->invocationCount, 4) << all;
  const CallTree* action = all.find("traced.Privileged$Failing.run");
  ASSERT_NE(action, nullptr) << all;
  EXPECT_EQ(action->invocationCount, 3) << all;
  EXPECT_THAT(jvm.log(), Not(HasSubstr("warning: p_m_exit"))) << all;
}

// A stack that overflows leaves the most frames at once, and leaves least room for the calls that report them. The
// deepest frames cannot call the probe that reports their exit, so only the JVM's exception events close them.
TEST(Tracing, GivesTheCatcherWhatFollowsAStackOverflow) {
  Jvm jvm;
  ASSERT_TRUE(jvm.testAgent("tracing", "exceptions=on").run("traced.Overflow"));
  const Snapshot end = captured(jvm, "end");

  const CallTree all = end.callTree("overflowing");
  const CallTree* catcher = all.find("traced.Overflow.catcher");
  ASSERT_NE(catcher, nullptr) << all;
  const CallTree* deeper = catcher->callee("traced.Overflow.deeper");
  ASSERT_NE(deeper, nullptr) << all;
  // What follows the catch is the catcher's, however long the frames took to leave, which a loaded machine stretches.
  const CallTree* burn = catcher->callee("traced.Support.burn");
  ASSERT_NE(burn, nullptr) << all;
  EXPECT_GE(burn->timeNs, 300 * MS - CLOCK_SLACK) << all;
  EXPECT_NE(catcher->callee("traced.Overflow.done"), nullptr) << all;
  for (const char* after : {"traced.Support.burn", "traced.Overflow.done"}) {
    EXPECT_EQ(deeper->find(after), nullptr) << after << all;
  }
}

TEST(Tracing, ExcludesHotMethodsUntilTheNextStart) {
  Jvm jvm;
  ASSERT_TRUE(jvm.testAgent("tracing").run("traced.Adaptive"));
  EXPECT_THAT(linesOf(jvm.out()), ElementsAre("some", "none", "some"));

  const Snapshot excluded = captured(jvm, "excluded");
  const Snapshot restarted = captured(jvm, "restarted");
  for (const char* method : {"traced.Adaptive.hot", "traced.Adaptive.leaf"}) {
    // The calls that were in the buffer already still count.
    EXPECT_THAT(excluded.profileOf(method).invocationCount, AllOf(Ge(5000), Le(5100))) << method;
    EXPECT_EQ(restarted.profileOf(method).invocationCount, 100'000) << method;
  }
  const CallTree tree = excluded.callTree("worker");
  ASSERT_NE(tree.find("traced.Adaptive.loop"), nullptr);
  EXPECT_NE(tree.find("traced.Adaptive.loop")->callee("traced.Adaptive.afterwards"), nullptr) << tree;
}

TEST(Tracing, ModesSwitchUnderLoad) {
  Jvm jvm;
  ASSERT_TRUE(jvm.testAgent("tracing,alloc,wrap", "snapshot_name_format=exit,dir=" + jvm.workDirectory().string())
                  .run("traced.Switching", {isEmulated() ? "2" : "8"}));
  EXPECT_EQ(captured(jvm, "exit").profileOf(FIB, "exact").invocationCount, FIB_20_CALLS);
  EXPECT_NO_THROW(snapshotsOf(jvm));
}

// By class.
Counts allocatedIn(const Snapshot& snapshot, const std::string& method) {
  Counts counts;
  for (const auto& entry : snapshot.allocationEntries()) {
    const std::vector<std::string> names = entry.stack.names();
    if (names.size() >= 2 && names[names.size() - 2] == method) {
      counts[entry.stack.calls.back().method.className] += entry.objectCount;
    }
  }
  return counts;
}

TEST(InstrumentedAllocations, AreRecordedThroughJniAndCountedBesideCalls) {
  const std::string item = "traced.Allocating$Item";
  for (const char* options : {"", "_cf8"}) {
    SCOPED_TRACE(options);
    Jvm jvm;
    ASSERT_TRUE(jvm.testAgent("tracing,alloc", options).run("traced.Allocating"));
    const std::vector<std::string> lines = linesOf(jvm.out());
    ASSERT_THAT(lines, ElementsAre("right", "right", "right", "refused", testing::_));

    const Snapshot recorded = captured(jvm, "recorded");
    Counts expected{{item, 4}, {item + "[]", 1}, {"java.lang.String", 2}};
    for (const std::string type : {"boolean", "byte", "char", "short", "int", "long", "float", "double"}) {
      expected[type + "[]"] = 1;
    }
    EXPECT_EQ(allocatedIn(recorded, "traced.Allocating.createWithEveryFunction"), expected);
    EXPECT_EQ(allocatedIn(recorded, "traced.Allocating.define")["java.lang.Class"], 1);
    EXPECT_EQ(allocatedIn(recorded, "java.lang.Class.getDeclaredFields0")["java.lang.Class"], 0) << "recorded again";
    EXPECT_EQ(allocatedIn(recorded, "traced.Allocating.failToCreate")["int[]"], 0);
    const Heap::Value identified = recorded.heap().staticField("traced.Allocating", "ourIdentified");
    EXPECT_EQ(identified.object().objectMapId, identified["id"].bits());
    EXPECT_EQ(recorded.threadName(identified.object().allocationTrn), "main");

    const Snapshot counted = captured(jvm, "counted");
    Counts objects;
    int64_t total = 0;
    for (const auto& [index, row] : counted.allocObjectCounts) {
      objects[counted.text(counted.allocPoints.at(index).classNameId)] += row.count;
      total += row.count;
    }
    EXPECT_EQ(objects[item], 10 * 1000);
    EXPECT_EQ(std::stoll(lines.back()), total);
    EXPECT_EQ(countedCalls(counted, "traced.Allocating.makeItems"), 11) << "stopping one mode leaves the other on";
  }
}

}  // namespace
