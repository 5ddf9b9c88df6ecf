/*
 * Runs small Java programs under the agent and checks its snapshots against the allocations,
 * pauses, exceptions, stacks and telemetry that those programs are known to produce. Helpers
 * reduce a snapshot to sums, or to maps with readable keys, so that one comparison of whole maps
 * reveals surplus records as well as missing ones. Some snapshots are captured by the program
 * under a name while it runs, others are written at its exit; either way the test must first wait
 * for the run or for the program's word that the capture is done. Each test starts its own JVMs
 * and shares only constants and helpers with the others.
 */
#include <gmock/gmock.h>
#include <jvmti.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <sstream>

#include "support/Emulation.h"
#include "support/Jvm.h"
#include "support/Snapshot.h"

using testing::AllOf;
using testing::Contains;
using testing::Each;
using testing::ElementsAre;
using testing::Ge;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Le;
using testing::Pair;
using testing::UnorderedElementsAre;

namespace {

// Nanoseconds in a millisecond. Durations in a snapshot are in nanoseconds unless the field's name
// ends in Ms.
constexpr int64_t MS = 1'000'000;
constexpr const char* ITEM = "recording.Allocations$Item";
constexpr const char* MERGED = "<Oldest finished threads>";

using Counts = std::map<std::string, int64_t>;

// The name is the one that the Java program gave to its capture, without the extension. The file
// must be complete, so call this only after the run or after the program has reported the capture.
Snapshot captured(const Jvm& jvm, const std::string& name) {
  return Snapshot::read(jvm.workDirectory() / (name + ".snapshot"));
}

// The sum over the sites of a class that lie below a method.
AllocInfoRow allocated(const Snapshot& snapshot, const std::string& className, const std::string& method = "") {
  // The top of an allocation stack is the pseudo method "<<init>>" of the allocated class, so
  // "long[]" selects the stacks that end in "long[].<<init>>". An empty method accepts every such
  // stack. With no match all sums stay 0, which lets tests check for absence.
  AllocInfoRow sum;
  for (const auto& entry : snapshot.allocationEntries()) {
    if (entry.stack.top() != className + ".<<init>>" || !(method.empty() || entry.stack.contains(method))) continue;
    sum.objectCount += entry.objectCount;
    sum.byteCount += entry.byteCount;
    sum.collectedAgeMs += entry.collectedAgeMs;
  }
  return sum;
}

// The restriction to makeBlocks is needed because other code allocates long[] as well.
AllocInfoRow blocksOf(const Snapshot& snapshot) {
  return allocated(snapshot, "long[]", "recording.Allocations.makeBlocks");
}

// Reads the heap dump rather than the allocation records, which gives tests a second source for an
// object's size and origin. The static field must hold an array with at least one element.
Heap::Object firstElement(const Snapshot& snapshot, const char* field) {
  return snapshot.heap().staticField("recording.Allocations", field)[0].object();
}

TEST(AllocationRecording, SelectsEveryLargeObjectAndEveryNthSmallOne) {
  // The program makes 1000 items and 7 blocks. With only a size limit given, 100 items remain, one
  // in ten. With "alloceach=0" size alone decides: the blocks pass the default limit but not 9000,
  // and a limit of 0 makes every object large, so all 1000 items return.
  const struct {
    const char* options;
    int items;
    int blocks;
  } cases[] = {
      {"alloceach=1", 1000, 7},
      {"allocsizelimit=4096", 100, 7},
      {"alloceach=0", 0, 7},
      {"alloceach=0,allocsizelimit=9000", 0, 0},
      {"alloceach=0,allocsizelimit=0", 1000, 7},
  };
  for (const auto& [options, items, blocks] : cases) {
    SCOPED_TRACE(options);
    Jvm jvm;
    ASSERT_TRUE(jvm.agent(options).run("recording.Allocations", {"itemsAndBlocks"}));
    const Snapshot snapshot = snapshotOf(jvm);

    const AllocInfoRow small = allocated(snapshot, ITEM, "recording.Allocations.makeItems");
    EXPECT_EQ(small.objectCount, items);
    // Items are all of one size, so the recorded bytes must be the recorded count times the size
    // in the heap dump: 100 recorded items mean 100 times that size.
    EXPECT_EQ(small.byteCount, items * firstElement(snapshot, "ourItems").size);
    const Heap::Object block = firstElement(snapshot, "ourBlocks");
    EXPECT_EQ(blocksOf(snapshot).objectCount, blocks);
    EXPECT_EQ(blocksOf(snapshot).byteCount, blocks * block.size);

    // The object still knows its site, although the thread and its call tree are gone.
    if (blocks == 0) continue;
    // Reached only if blocks were recorded, as an unrecorded object has no site to look up.
    EXPECT_EQ(snapshot.threadName(block.allocationTrn), "maker");
    EXPECT_TRUE(snapshot.stack(block.allocationFrame).contains("recording.Allocations.makeBlocks"));
    EXPECT_GT(block.allocationTimeMs, 0);
  }
}

TEST(AllocationRecording, ClearingAndStartingDiscardTheDataAndStoppingKeepsIt) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent().run("recording.Allocations", {"clearAndStop"}));

  const Snapshot running = captured(jvm, "running");
  // The blocks were made before the data was cleared. Their records are gone, and the block that
  // is still in the heap must no longer refer to a thread, or it would lead to discarded data.
  // Items made afterwards have their site as usual.
  EXPECT_EQ(blocksOf(running).objectCount, 0);
  EXPECT_EQ(firstElement(running, "ourBlocks").allocationTrn, 0);
  EXPECT_TRUE(
      running.stack(firstElement(running, "ourItems").allocationFrame).contains("recording.Allocations.makeItems"));

  const Snapshot stopped = captured(jvm, "stopped");
  // Stopping must keep all 1000 items, while starting again, two lines below, must begin from
  // nothing.
  EXPECT_EQ(allocated(stopped, ITEM).objectCount, 1000);
  EXPECT_LT(stopped.longProperty("zfx.allocation.recording.end.ns"), stopped.longProperty("zfx.uptime.ns"));
  EXPECT_EQ(allocated(captured(jvm, "restarted"), ITEM).objectCount, 0);
}

TEST(AllocationRecording, SampledStacksChargeWhereTheThreadWasLastSeen) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent().run("recording.Allocations", {"sampledStacks"}));
  const Snapshot snapshot = snapshotOf(jvm);

  // Sampling makes the stacks inexact but not the number: all 50 times 1000 items must be there.
  EXPECT_EQ(allocated(snapshot, ITEM).objectCount, 50 * 1000);
  // No item is made inside sleep. Some are charged to it because that is where the thread was last
  // sampled, which is the price of this mode.
  EXPECT_GT(allocated(snapshot, ITEM, "recording.Support.sleep").objectCount, 0);
}

// By "<method> <class>", for the items and blocks. The JVM adds objects of its own when it compiles a method.
Counts countedObjects(const Snapshot& snapshot) {
  Counts counts;
  // The key is an index into allocPoints, which holds the place and the class. A count without its
  // point makes at() throw, and so fails the test.
  for (const auto& [index, row] : snapshot.allocObjectCounts) {
    const AllocPointRow& point = snapshot.allocPoints.at(index);
    const std::string method = snapshot.codePoint(point.codePoint).method.name;
    const std::string className = snapshot.text(point.classNameId);
    // Blocks count only when makeBlocks made them, which leaves out other long[] objects. A row
    // whose count is 0 still creates its key, so an expected map has to list it with 0.
    if (className == ITEM || (className == "long[]" && method == "makeBlocks"))
      counts[method + ' ' + className] += row.count;
  }
  return counts;
}

TEST(AllocationRecording, CountingLosesNoObject) {
  const std::string items = std::string("makeItems ") + ITEM;
  for (const char* options : {"", "_cf8"}) {
    Jvm jvm;
    ASSERT_TRUE(jvm.agent(options).run("recording.Allocations", {"counting"}));
    EXPECT_EQ(countedObjects(captured(jvm, "first")), (Counts{{items, 1000}, {"makeBlocks long[]", 7}}));
    const Snapshot second = captured(jvm, "second");
    // 12 times 20 times 1000 makes 240,000 items, and not one may be lost. The blocks' row from
    // the first capture is still there, now with 0.
    EXPECT_EQ(countedObjects(second), (Counts{{items, 12 * 20 * 1000}, {"makeBlocks long[]", 0}}));
    // Counting keeps numbers by place only, so no record with a stack may appear.
    EXPECT_THAT(second.allocInfo, IsEmpty());
  }
}

// Limiting the JVM to java.base removes the modules outside it that give access to native memory.
// The start must then be refused with a reason instead of failing later.
TEST(AllocationRecording, CountingIsRefusedWithoutAccessToNativeMemory) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent().vmOption("--limit-modules=java.base").run("recording.Switches"));
  EXPECT_THAT(linesOf(jvm.out()),
              Contains("0 Cannot start allocation recording: object counting is not available in this JVM"));
}

TEST(AllocationRecording, CollectedObjectsGiveTheirAge) {
  Jvm jvm;
  Process& program = jvm.agent().start("recording.Allocations", {"ages"});
  int number = 0;
  int64_t ageMs = 0;
  int64_t uptimeMs = 0;
  // When the collector takes the blocks is not predictable, so each round asks for another capture
  // until an age shows up. The running number, closed by a dot, keeps the wait from being met by
  // an earlier capture, or "captured 1" by "captured 10.".
  eventually([&] {
    program.sendLine("");
    // Returning true ends the polling when the program no longer answers. The checks after the
    // loop then fail, rather than the loop waiting in vain.
    if (!program.waitForOutput("captured " + std::to_string(number++) + '.')) return true;
    const Snapshot snapshot = captured(jvm, "ages");
    ageMs = blocksOf(snapshot).collectedAgeMs;
    uptimeMs = *snapshot.longProperty("zfx.uptime.ns") / MS;
    return ageMs != 0;
  });
  ASSERT_TRUE(jvm.finish());
  // The age is a sum over collected blocks. There are 7 of them and none can be older than the
  // program, which gives the upper bound of 7 times the uptime.
  EXPECT_THAT(ageMs, AllOf(Ge(199), Le(7 * uptimeMs)));
}

// The program is done, so its garbage would only make the dump longer, and its records belong with the collected.
TEST(AllocationRecording, TheSnapshotAtExitHoldsNoGarbage) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent().run("recording.Allocations", {"garbageAtExit"}));
  ASSERT_EQ(jvm.snapshotFiles().size(), 1u);
  const Snapshot snapshot = Snapshot::read(jvm.snapshotFiles()[0]);

  EXPECT_EQ(snapshot.heap().instancesOf(ITEM).size(), 1001u);  // the items and the first one, made before recording
  // Items still in use have no collected age. The garbage below keeps its count of 1000 and has an
  // age, so it is treated as collected although the program was ending.
  EXPECT_EQ(allocated(snapshot, ITEM, "recording.Allocations.makeItems").collectedAgeMs, 0);
  EXPECT_EQ(allocated(snapshot, ITEM, "recording.Allocations.makeGarbage").objectCount, 1000);
  EXPECT_GT(allocated(snapshot, ITEM, "recording.Allocations.makeGarbage").collectedAgeMs, 0);
}

TEST(AllocationRecording, WithoutHeapSamplingTakesReportsFromCodeAndFromTheJvm) {
  Jvm jvm;
  ASSERT_TRUE(jvm.testAgent("alloc").run("recording.Allocations", {"reported"}));
  EXPECT_EQ(jvm.out(), "true\n");
  const Snapshot snapshot = captured(jvm, "reported");

  std::vector<std::pair<std::string, int>> places;
  for (const auto& entry : snapshot.allocationEntries()) {
    if (entry.stack.top() != std::string(ITEM) + ".<<init>>") continue;
    // Counted from the top, [0] is "<<init>>". A call carries the line at which its caller stands,
    // so the line in [1] belongs to the method in [2].
    const auto fromTop = entry.stack.calls.rbegin();
    places.emplace_back(fromTop[2].method.name, fromTop[1].line);
  }
  EXPECT_THAT(places, UnorderedElementsAre(Pair("reported", 40000), Pair("reported", 40002)));
  EXPECT_GE(allocated(snapshot, "java.lang.Class", "java.lang.Class.forName").objectCount, 1);
  // An array of items is a class of its own and must not be mixed with the items that it holds.
  EXPECT_EQ(allocated(snapshot, std::string(ITEM) + "[]").objectCount, 1);
}

// Both maps are filled together and have the same keys, so a test may look up a time under any key
// whose count it has checked.
struct Pauses {
  Counts counts;  // by "<thread> <owner> <class>"
  Counts timesNs;
};

// Those on the program's own monitors.
Pauses pausesOf(const Snapshot& snapshot) {
  Pauses pauses;
  for (const auto& [index, row] : snapshot.monitors) {
    // The second condition admits pauses in Contention.enter on classes from outside the program,
    // such as java.lang.Class. Everything else outside "recording." comes from the JVM or its
    // libraries and would make the counts unpredictable.
    const std::string className = snapshot.text(row.classNameId);
    if (!className.starts_with("recording.") && snapshot.stack(row.frame).top() != "recording.Contention.enter")
      continue;
    const std::string key = snapshot.threadName(row.trn) + ' ' + snapshot.threadName(row.ownerTrn) + ' ' + className;
    pauses.counts[key] += row.count;
    pauses.timesNs[key] += row.totalTimeNs;
  }
  return pauses;
}

TEST(MonitorProfiling, RecordsWhoPausedForWhomOnWhatAndHowLong) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent("monitors,_force_thread_name_update").run("recording.Contention"));

  const Snapshot running = captured(jvm, "running");
  const auto [counts, timesNs] = pausesOf(running);
  const std::string door = "blocked owner recording.Contention$Door";
  const std::string bell = "waiter waiter recording.Contention$Bell";
  // A thread in wait() is recorded as its own owner, hence "waiter waiter". Comparing the whole
  // map also rules out any other pause on the program's monitors.
  ASSERT_EQ(counts, (Counts{{door, 1}, {"blocked owner java.lang.Class", 2}, {bell, 2}}));
  const int64_t durationNs = running.longProperty("zfx.monitor.profiling.duration.ns").value();
  // The pause must last at least 50 ms, yet stay a full second below the time that profiling ran.
  // A record charged with the whole period would break the upper bound.
  EXPECT_THAT(timesNs.at(door), AllOf(Ge(50 * MS), Le(durationNs - 1000 * MS)));
  EXPECT_GE(timesNs.at(bell), 19 * MS);
  EXPECT_EQ(running.findEventTable("Thread block"), std::nullopt);

  // Only the owner's two waits may be in this capture; the pauses of the first capture must not
  // turn up again.
  EXPECT_EQ(pausesOf(captured(jvm, "stopped")).counts, (Counts{{"owner owner recording.Contention$Bell", 2}}));
  // Rarely, the thread reaches the JVM's event only after the start.
  EXPECT_THAT(pausesOf(captured(jvm, "restarted")).counts, Each(Pair(HasSubstr("Door"), 1)));
}

TEST(MonitorProfiling, CanWriteARowPerPauseInstead) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent("monitors,_monitors_probe_enable,_monitors_legacy_disable").run("recording.Contention"));
  const Snapshot snapshot = captured(jvm, "running");

  // Rows shorter than 9 ms are left out, so brief pauses that happen by chance do not disturb the
  // exact numbers. The method may stand anywhere on the stack.
  const auto rowsBelow = [&](const char* table, const char* method) {
    return std::ranges::count_if(snapshot.eventsOf(table), [&](const TableImage::Event& row) {
      return snapshot.stack(row.number("frame")).contains(method) &&
             row.number("uptime_ns.end") - row.number("uptime_ns") >= 9 * MS;
    });
  };
  // The three are the one pause on the door and the two on java.lang.Class that the test above
  // finds as sums; the two waits follow. With the summing switched off, the monitors table must be
  // empty.
  EXPECT_EQ(rowsBelow("Thread block", "recording.Contention.enter"), 3);
  EXPECT_EQ(rowsBelow("Thread wait", "recording.Contention.waitTwice"), 2);
  EXPECT_THAT(snapshot.monitors, IsEmpty());
  EXPECT_THAT(jvm.log(), HasSubstr("table created in native code: \"Thread wait\" -> "));
}

// By "<thread> <class> <throwing method> <catching method>", for those of the program.
Counts exceptionsOf(const Snapshot& snapshot) {
  // Cuts after the last dot or dollar sign: "recording.Throwing$Caught" becomes "Caught". If there
  // is neither, npos + 1 wraps round to 0 and the name stays whole, which also covers an empty
  // one.
  const auto lastName = [](const std::string& name) { return name.substr(name.find_last_of(".$") + 1); };
  Counts counts;
  for (const auto& [index, row] : snapshot.exceptions) {
    const std::string thrower = snapshot.stack(row.throwFrame).top();
    // Rows whose count is 0 are passed over, as clearing may leave such rows behind. What remains
    // is added up by key, since several stacks can share the same pair of methods.
    if (!thrower.starts_with("recording.") || row.count == 0) continue;
    counts[snapshot.threadName(row.trn) + ' ' + lastName(snapshot.text(row.classNameId)) + ' ' + lastName(thrower) +
           ' ' + lastName(snapshot.stack(row.catchFrame).top())] += row.count;
  }
  return counts;
}

TEST(ExceptionRecording, CountsEachFromItsFirstThrowToItsLastCatch) {
  Jvm jvm;
  // The rethrown exception counts once, with the method that first threw it and the one that
  // finally caught it. The uncaught one has no catching method, so its key ends in a space.
  Counts expected{{"main Caught throwIt catchIt", 1000},
                  {"main Rethrown throwIt main", 1},
                  {"dying Uncaught throwIt ", 1},
                  {"main Reused throwIt catchIt", 1}};
  // An emulated JVM dies of a stack overflow, with or without an agent.
  const bool overflows = !isEmulated();
  if (overflows) expected["main StackOverflowError recurse overflowStack"] = 1;

  // The program is told whether to overflow its stack by the same flag that extends the expected
  // map, so the two cannot disagree.
  ASSERT_TRUE(jvm.agent("exceptions=on").run("recording.Throwing", {overflows ? "overflow" : "no-overflow"}));
  EXPECT_EQ(exceptionsOf(captured(jvm, "first")), expected);
  EXPECT_EQ(exceptionsOf(captured(jvm, "cleared")), (Counts{{"main Reused throwIt catchIt", 1}}));
}

TEST(ExceptionRecording, UnderTracingARethrowCountsOnceAndTheThrowersEndAtTheCatch) {
  Jvm jvm;
  ASSERT_TRUE(jvm.testAgent("tracing", "exceptions=on").run("recording.TracedThrowing"));
  const Snapshot snapshot = captured(jvm, "traced");
  EXPECT_EQ(exceptionsOf(snapshot), (Counts{{"traced Rethrown throwIt catchAndSpin", 1}}));

  const MethodProfile thrower = snapshot.profileOf("recording.TracedThrowing.throughFinally");
  const MethodProfile catcher = snapshot.profileOf("recording.TracedThrowing.catchAndSpin");
  // The program prints its own measure of this time, and 50 ms are allowed on top. If the thrower
  // stayed open past the catch, the catcher's spinning of at least 450 ms would be added here and
  // exceed the bound.
  EXPECT_THAT(thrower.timeNs, AllOf(Ge(MS), Le(std::stoll(jvm.out()) + 50 * MS)));
  EXPECT_GE(catcher.ownTimeNs, 450 * MS);
  EXPECT_EQ(thrower.invocationCount, 1);
  EXPECT_EQ(catcher.invocationCount, 1);
}

// A stack as recording.PartingStacks writes it: from start on, each method with the line it is at, which the next call
// carries, or at the top the pseudo method "<<own>>". Empty if start is not on it.
std::string partingStack(const TableImage::Stack& stack) {
  const auto& calls = stack.calls;
  // Searches from the top, so it finds the uppermost "<<own>>". Anything above it, such as the
  // "<<init>>" of an allocated object, does not become part of the text.
  const auto own =
      std::find_if(calls.rbegin(), calls.rend(), [](const auto& call) { return call.method.name == "<<own>>"; });
  std::string text;
  bool isStarted = false;
  // own.base() points just past "<<own>>", so the last method taken is the one directly below it,
  // whose line "<<own>>" carries. With no "<<own>>" the search ends at rend(), the loop does not
  // run and the text is empty.
  for (auto call = calls.begin(); own != calls.rend() && call + 1 < own.base(); call++) {
    const std::string name = call->method.qualifiedName();
    isStarted = isStarted || name == "recording.PartingStacks.start";
    // Gives "method:line" parts separated by spaces, such as "recording.PartingStacks.start:12
    // recording.PartingStacks.next:30". It must agree with the program's format to the letter, as
    // the texts are compared as keys.
    if (isStarted) text += (text.empty() ? "" : " ") + name + ":" + std::to_string((call + 1)->line);
  }
  return text;
}

// A thread names its stacks through what it saw of its earlier ones, and foresees a catch at the throw, but the stacks
// must still be just those that the JVM gives the program.
TEST(Recording, StacksAreThoseThatTheJvmGivesTheProgram) {
  // The second value is both the program's argument and the name of its capture.
  for (const auto& [options, what] : {std::pair{"alloceach=1", "allocations"}, {"exceptions=on", "throws"}}) {
    SCOPED_TRACE(what);
    Jvm jvm;
    ASSERT_TRUE(jvm.agent(options).run("recording.PartingStacks", {what}));
    const Snapshot snapshot = captured(jvm, what);
    Counts recorded;
    for (const auto& entry : snapshot.allocationEntries()) {
      if (entry.stack.top() != "recording.PartingStacks$Item.<<init>>") continue;
      if (const std::string stack = partingStack(entry.stack); !stack.empty()) recorded[stack] += entry.objectCount;
    }
    for (const auto& [index, row] : snapshot.exceptions) {
      const std::string thrown = partingStack(snapshot.stack(row.throwFrame));
      if (thrown.empty() || row.count == 0) continue;
      // The key is class, throwing stack and catching stack, separated by bars. The last part is
      // empty if the catch lies outside the stacks that begin at start.
      recorded[snapshot.text(row.classNameId) + "|" + thrown + "|" + partingStack(snapshot.stack(row.catchFrame))] +=
          row.count;
    }

    Counts reported;
    std::istringstream lines(jvm.out());
    for (std::string line; std::getline(lines, line);) {
      const size_t space = line.find(' ');
      // Each line is a count, a space and the key. Only the first space separates, since a key
      // contains spaces itself. Equal keys are added up.
      reported[line.substr(space + 1)] += std::stoll(line.substr(0, space));
    }
    // Guards against a comparison of two nearly empty maps. It has to come before the loops,
    // because their lookups with [] add missing keys to the maps.
    EXPECT_GT(reported.size(), 100U);
    // The stacks that differ, rather than all of them.
    std::vector<std::string> differences;
    // A lookup with [] gives 0 for a stack that the other side lacks. It also inserts that stack
    // into `reported`, so the second loop meets it again, and a difference is listed with both of
    // its counts.
    for (const auto& [stack, count] : recorded) {
      if (reported[stack] != count) differences.push_back("recorded " + std::to_string(count) + ": " + stack);
    }
    for (const auto& [stack, count] : reported) {
      if (recorded[stack] != count) differences.push_back("reported " + std::to_string(count) + ": " + stack);
    }
    EXPECT_THAT(differences, IsEmpty());
  }
}

TEST(Recording, EachVersionOfAClassHasItsOwnLines) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent("exceptions=on").run("recording.Versions"));
  const Snapshot snapshot = captured(jvm, "versions");

  std::vector<int> lines;
  for (const auto& [index, row] : snapshot.exceptions) {
    const TableImage::Stack stack = snapshot.stack(row.throwFrame);
    // The three versions share class and method names, so only the line at the top of the stack
    // tells them apart. Each must resolve through the line table of its own version.
    if (stack.top() == "recording.Versions$Thrower.run") lines.push_back(stack.calls.back().line);
  }
  EXPECT_THAT(lines, ElementsAre(101, 102, 103));
}

TEST(Recording, TotalsSurviveTheMergingOfFinishedThreads) {
  Jvm jvm;
  ASSERT_TRUE(
      jvm.agent("alloceach=0,monitors,exceptions=on,deadthreadlimit=2").run("recording.Crowd", {"oneAfterAnother"}));
  const Snapshot snapshot = snapshotOf(jvm);

  // Three batches of 11 have been merged.
  const std::string merged = MERGED;
  Counts blocks;
  for (const auto& entry : snapshot.allocationEntries()) {
    // The size limit leaves out small long[] sites that are not the program's blocks, and main is
    // no part of the crowd.
    if (entry.stack.top() == "long[].<<init>>" && entry.byteCount >= 8000 && entry.thread != "main")
      blocks[entry.thread] += entry.objectCount;
  }
  // 33 merged and 7 remaining make 40 threads with one block each. Merging may move a total to the
  // common name but must not change the sum.
  EXPECT_EQ(blocks, (Counts{{merged, 33}, {"short", 7}}));
  EXPECT_EQ(exceptionsOf(snapshot),
            (Counts{{merged + " Caught throwIt catchIt", 33}, {"short Caught throwIt catchIt", 7}}));
  // Each thread waits twice, so 33 merged threads give 66 pauses and the other 7 give 14. Only the
  // pausing side takes the merged name; the owner is still shown as "short".
  EXPECT_EQ(pausesOf(snapshot).counts,
            (Counts{{merged + " short recording.Contention$Bell", 66}, {"short short recording.Contention$Bell", 14}}));
}

TEST(Recording, AProgramWithBusyDaemonsExitsCleanly) {
  // Serial and G1 appear twice for another try each, as a clash between busy threads and the exit
  // depends on timing.
  for (const char* collector : {"Serial", "G1", "Parallel", "Serial", "G1"}) {
    Jvm jvm;
    jvm.agent("alloceach=1,monitors,exceptions=on,deadthreadlimit=1")
        .vmOption(std::string("-XX:+Use") + collector + "GC");
    ASSERT_TRUE(jvm.run("recording.Crowd", {"busyAtExit"}));
    EXPECT_EQ(snapshotsOf(jvm).size(), 2u);
    EXPECT_THAT(jvm.log(), testing::Not(testing::ContainsRegex("warning: (ObjectEnumerator|flushCollected|p_e)")));
  }
}

// For each round of recording.Dropping, the records in use when its thread ends, less that thread's own. Their
// objects are the program's steady ones, so the figure stays level.
std::vector<int> recordsOfOthersByRound(const std::string& log) {
  // Only lines whose second figure group begins with 2000 to 2009 belong to the program's rounds;
  // other threads are passed over. "conv=2003/2150" gives 2150 - 2003 = 147 records that belong to
  // others.
  static const std::regex FLUSH(R"(f_t_a_d: #\d+ trn=\d+ conv=(2000[0-9])/(\d+) )");
  std::vector<int> figures;
  for (auto match = std::sregex_iterator(log.begin(), log.end(), FLUSH); match != std::sregex_iterator(); ++match) {
    figures.push_back(std::stoi((*match)[2]) - std::stoi((*match)[1]));
  }
  return figures;
}

// Instance counting walks the heap in an environment of its own, and a walk sweeps the freed objects of every one.
TEST(Recording, EveryFreedObjectGivesBackItsRecordWhateverWalksRun) {
  // A leak showed in about every other run.
  for (int run = 0; run < 5; run++) {
    Jvm jvm;
    ASSERT_TRUE(jvm.agent("alloceach=1").run("recording.Dropping"));
    const std::vector<int> figures = recordsOfOthersByRound(jvm.log());
    // Has to be an ASSERT, as the next check reads the second and the last figure. That comparison
    // takes the second round as its base and allows 20 more at the end.
    ASSERT_EQ(figures.size(), 15u);
    // Captures load a few classes of their own as they go; a leak was hundreds or thousands.
    EXPECT_LE(figures.back(), figures[1] + 20) << "run " << run << ": " << testing::PrintToString(figures);
  }
}

TEST(Recording, SwitchesAnswerAndReportWhatTheyDid) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent().run("recording.Switches"));
  // The whole output is compared, so order counts as well. 4294967298 is 2^32 + 2: cut to 32 bits
  // it would pass for mode 2, so it must be refused at its full width.
  EXPECT_EQ(jvm.out(), R"(0 Bad mode: 0
0 Bad mode: 24578
0 Bad mode: 4294967298
0 Incorrect value passed for 'recordEach': -1
0 Incorrect value passed for 'sizeLimit': -5
2 null
2 Cannot start allocation recording: already started (exact stacks)
2002 null
2002 Cannot start allocation recording: already started (sampled stacks)
4002 null
4002 Cannot start allocation recording: already started (object counting)
0 11 4096
0 8 MiB
80 null
80 Cannot start monitor profiling: Already started
200 twice
600 twice
400 twice
0 twice
)");

  const Snapshot snapshot = captured(jvm, "switches");
  std::string messages;
  for (const auto& row : snapshot.eventsOf("Message"))
    messages += row.text("Message") + '|' + row.text("Detail") + '\n';
  // Refused starts leave a message too, with the reason as the detail, in the order in which they
  // happened. A message without a detail ends in the bar.
  EXPECT_EQ(messages, R"(Allocation recording started (exact stacks)|recordEach=10 sizeLimit=4096
Cannot start allocation recording|already started (exact stacks)
Allocation recording stopped (exact stacks)|
Allocation recording started (sampled stacks)|recordEach=11 sizeLimit=4096
Cannot start allocation recording|already started (sampled stacks)
Allocation recording stopped (sampled stacks)|
Allocation recording started (object counting)|
Cannot start allocation recording|already started (object counting)
Allocation recording stopped (object counting)|
Monitor profiling started|
Cannot start monitor profiling|Already started
Monitor profiling stopped|
Stack telemetry enabled|
Exception telemetry enabled|
Stack telemetry disabled|
Exception telemetry disabled|
Allocation data cleared|
Monitor data cleared|
Exceptions cleared|
)");
  // The monitor data was cleared after profiling had stopped, so the duration must be back at 0
  // and not keep the earlier run's value.
  EXPECT_EQ(snapshot.longProperty("zfx.monitor.profiling.duration.ns"), 0);
}

// The JVM's own sampling is not used by this agent set-up, and the option closes the other way, so
// the start must be refused and name the options responsible.
TEST(Recording, AllocationsAreRefusedWhenNeitherRoadIsOpen) {
  Jvm jvm;
  ASSERT_TRUE(jvm.testAgent("alloc", "disablealloc").run("recording.Switches"));
  EXPECT_THAT(linesOf(jvm.out()),
              Contains("0 Object allocation recording disabled with startup option 'disablealloc' or 'disableall'"));
}

TEST(Telemetry, StoresWholePointsOnly) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent().allowLoggedErrors().run("recording.Points"));
  // Exactly seven lines and nothing else: each faulty call must reach the program as an error, and
  // none may end it.
  EXPECT_EQ(linesOf(jvm.out()),
            std::vector<std::string>(7, "assertion failed in native code; see agent log for detail"));

  const Snapshot snapshot = captured(jvm, "points");
  ASSERT_EQ(snapshot.telemetry.size(), 3u);
  const int64_t uptimeNs = *snapshot.longProperty("zfx.uptime.ns");
  // Eleven fixed values are followed by one that depends on the running time. It can be at most
  // one for every 100 ms of uptime, so 2 seconds allow up to 20.
  EXPECT_THAT(snapshot.telemetry.at(0).values,
              ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, AllOf(Ge(1), Le(uptimeNs / (100 * MS)))));
  EXPECT_THAT(snapshot.telemetry.at(0).pairs, IsEmpty());
  EXPECT_THAT(snapshot.telemetry.at(1).pairs, ElementsAre(Pair(5, -1), Pair(7, -2)));
  // A property stored with the value 0 must be present, while one that was not stored must be
  // missing rather than read as 0.
  EXPECT_EQ(snapshot.properties.at(1).value, 0);
  EXPECT_FALSE(snapshot.properties.contains(0));

  // Thread states are optional, and only telemetry 1 has them. The other two must lack them
  // altogether instead of holding an empty list.
  EXPECT_FALSE(snapshot.telemetry.at(0).threadStates || snapshot.telemetry.at(2).threadStates);
  std::map<std::string, TelemetryRow::ThreadState> states;
  for (const auto& state : snapshot.telemetry.at(1).threadStates.value())
    states[snapshot.threadName(state.trn)] = state;
  // The state is a set of JVMTI bits, several of which are set at once for a sleeping thread. It
  // is therefore tested with a mask and not for equality.
  EXPECT_TRUE(states.at("sleeper").state & JVMTI_THREAD_STATE_SLEEPING);
  EXPECT_TRUE(snapshot.stack(states.at("sleeper").frame).contains("recording.Support.sleep"));
  EXPECT_TRUE(states.at("main").state & JVMTI_THREAD_STATE_RUNNABLE);
  EXPECT_GT(states.at("main").cpuTimeNs, 0);
}

TEST(Telemetry, CanForceTheFailurePath) {
  Jvm jvm;
  // 128 plus the signal number is the customary exit code of a process ended by a signal, 134 for
  // SIGABRT on Linux. The message must have reached the log before the process died.
  ASSERT_TRUE(jvm.agent("_crash_in_telemetry").allowLoggedErrors().run("recording.Points", {}, 128 + SIGABRT));
  EXPECT_THAT(jvm.log(), HasSubstr("forced crash (_crash_in_telemetry)"));
}

}  // namespace
