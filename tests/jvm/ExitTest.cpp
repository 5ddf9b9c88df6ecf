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
  // Memory snapshots back to back, each taking its lock again at once, and garbage that keeps the exit settling.
  ASSERT_TRUE(jvm.vmOption("-Xmx64m").agent().run("logs.CaptureAtExit", {"1", "0"}));
  const std::string log = jvm.log();
  const size_t settling = log.find(SETTLING);
  ASSERT_NE(settling, std::string::npos);
  const auto begun = [](const std::string& text) {
    std::vector<std::string> lines = linesOf(text);
    std::erase_if(lines, [](const std::string& line) { return line.find("WSN: starting /") == std::string::npos; });
    return lines;
  };
  EXPECT_THAT(begun(log.substr(0, settling)), Not(IsEmpty()));
  EXPECT_THAT(begun(log.substr(settling)), IsEmpty());
  EXPECT_THAT(filesIn(jvm.homeDirectory(), ".part"), IsEmpty());
  for (const auto& file : jvm.snapshotFiles()) EXPECT_TRUE(Snapshot::read(file).hasHeap()) << file;
}

}  // namespace
