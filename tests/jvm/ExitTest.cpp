// What the agent does while the JVM exits, and what that costs.

#include <gmock/gmock.h>

#include "jvm/RequestedJvm.h"

namespace {

using namespace testing;

constexpr const char* SETTLING = "The JVM exits: the agent requests no more safepoints";
constexpr const char* UNTAGGED = "The objects without a record are untagged";

// The walk that takes the tags off at exit costs as much as the heap is large, and only tags of the running program's
// objects call for it.
struct UntagCase {
  const char* name;
  std::vector<std::string> requests;
  bool walks;
};

const UntagCase UNTAG_CASES[] = {
    {"NeverDumped", {}, false},
    {"TookPerformanceSnapshots", {"capture a.snapshot 0", "capture b.snapshot 0"}, false},
    {"TookAMemorySnapshot", {"capture a.snapshot 1"}, true},
    {"AdvancedAGeneration", {"advance later"}, true},
};

class ExitUntagging : public TestWithParam<UntagCase>, public RequestedJvm {};

TEST_P(ExitUntagging, WalksTheHeapOnlyAfterTheProgramsObjectsWereTagged) {
  agent();
  for (const std::string& request : GetParam().requests) ASSERT_EQ(ask(request), OK) << request;
  ASSERT_EQ(ask("awaitTick"), OK);
  ASSERT_TRUE(finish());
  ASSERT_THAT(log(), HasSubstr(SETTLING));
  EXPECT_EQ(log().find(UNTAGGED) != std::string::npos, GetParam().walks);
}

INSTANTIATE_TEST_SUITE_P(, ExitUntagging, ValuesIn(UNTAG_CASES), [](const auto& row) { return row.param.name; });

// A memory snapshot can take a minute on a busy machine, and the exit waits for a capture to end: none may begin once
// the JVM exits, and the one that runs then is given up at its next heap walk.
TEST(ExitCaptures, NoneBeginsOnceTheJvmExitsAndNoneIsLeftHalfWritten) {
  Jvm jvm;
  // Memory snapshots back to back from a few threads, and garbage that keeps the exit settling.
  ASSERT_TRUE(jvm.vmOption("-Xmx64m").agent("onexit=snapshot").run("logs.CaptureAtExit", {"1", "1", "4"}));
  const std::string log = jvm.log();
  const size_t settling = log.find(SETTLING);
  ASSERT_NE(settling, std::string::npos);
  const auto begun = [](const std::string& text) {
    std::vector<std::string> lines = linesOf(text);
    std::erase_if(lines, [](const std::string& line) { return line.find("WSN: starting /") == std::string::npos; });
    return lines;
  };
  EXPECT_THAT(begun(log.substr(0, settling)), Not(IsEmpty()));
  // The exit snapshot alone.
  EXPECT_THAT(begun(log.substr(settling)), SizeIs(1));
  EXPECT_THAT(filesIn(jvm.homeDirectory(), ".part"), IsEmpty());
  // Each reads back whole, and only the exit snapshot is without a heap.
  const std::vector<std::filesystem::path> files = jvm.snapshotFiles();
  size_t heaps = 0;
  for (const auto& file : files) heaps += Snapshot::read(file).hasHeap();
  EXPECT_EQ(heaps + 1, files.size());
}

// The timer's capture stops every thread, the exiting one included: one that began in the shutdown hooks would hold
// the exit up for all of its length.
TEST(ExitCaptures, PeriodicOnesEndWhenTheShutdownHooksBegin) {
  for (const std::string ending : {"return", "exit"}) {
    SCOPED_TRACE(ending);
    Jvm jvm;
    // A period that never ends within the test, for a timer that is there.
    ASSERT_TRUE(jvm.agent("periodicmem=3600").run("agent.PeriodicInShutdown", {ending}));
    EXPECT_EQ(jvm.out(), "in main: true\nin the exit: false\n");
    EXPECT_THAT(jvm.snapshotFiles(), SizeIs(1));
    // Passing a period by is no failure: nothing is said, on the console or in the log.
    EXPECT_EQ(jvm.err(), "");
    EXPECT_THAT(jvm.log(), Not(HasSubstr("Cannot capture snapshot")));
  }
}

}  // namespace
