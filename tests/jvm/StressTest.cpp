// The agent under everything at once. The order of events differs from run to run, so a rare failure here is a real
// one: repeat with --gtest_repeat.

#include <gmock/gmock.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "jvm/RequestedJvm.h"
#include "support/BuildInfo.h"
#include "support/Emulation.h"

namespace {

using namespace testing;

constexpr const char* INSTRUMENTING = "tracing,alloc,wrap";

enum class Loading { Shipped, Instrumenting, Attached };
enum class Ending { Return = 0, Exit = 3, Sigterm = 128 + SIGTERM };  // the values are the exit codes

struct StressCase {
  const char* name;
  Loading loading;
  Ending ending;
  const char* collector;
};

constexpr StressCase STRESS_CASES[] = {
    {"ShippedReturns", Loading::Shipped, Ending::Return, "G1"},
    {"ShippedExits", Loading::Shipped, Ending::Exit, "Serial"},
    {"ShippedIsTerminated", Loading::Shipped, Ending::Sigterm, "Parallel"},
    {"InstrumentingReturns", Loading::Instrumenting, Ending::Return, "Parallel"},
    {"InstrumentingExits", Loading::Instrumenting, Ending::Exit, "G1"},
    {"InstrumentingIsTerminated", Loading::Instrumenting, Ending::Sigterm, "Serial"},
    {"AttachedExits", Loading::Attached, Ending::Exit, "G1"},
};

class Stress : public TestWithParam<StressCase>, public RequestedJvm {
 protected:
  void startLoadUnderAgent(Loading loading) {
    const std::string options =
        "onexit=snapshot,exceptions=on,deadthreadlimit=5,probetablelengthlimit=200,"
        "probe_on=com.quorvex.probes.builtin.ClassLoading";
    if (loading == Loading::Shipped) agent(options);
    if (loading == Loading::Instrumenting) testAgent(INSTRUMENTING, options);
    ASSERT_EQ(ask("stress.Load start"), OK);
    if (loading != Loading::Attached) return;
    ASSERT_THAT(attach(options), HasSubstr("return code: 0"));
  }

  // Each increment must leave the reader with an image in which every id resolves.
  void streamUntilRoundEnds() {
    do {
      updateImage(myImage, ALL_TABLES);
      learnNewEventTables();
      checkIds(myImage);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (ask("stress.Controls hasFinishedRound") != "true");
  }

  // Tables are created at any time, and only snapshots carry their descriptions.
  void learnNewEventTables() {
    const auto isKnown = [&](const auto& event) { return myImage.eventTableDescriptions.contains(event.second.table); };
    if (std::ranges::all_of(myImage.events, isKnown)) return;
    const std::string name = "tables-" + std::to_string(myImage.eventTableDescriptions.size()) + ".snapshot";
    myImage.eventTableDescriptions = capture(PERFORMANCE, name).eventTableDescriptions;
  }

  void end(Ending ending) {
    if (ending == Ending::Exit) process().sendLine("stress.Controls exit");
    if (ending == Ending::Sigterm) kill(process().pid(), SIGTERM);
    // Otherwise the end of the input would race them.
    if (ending != Ending::Return) process().waitForOutput("nothing but the end");
    ASSERT_TRUE(finish(static_cast<int>(ending)));
  }

  TableImage myImage;
};

// A single run proves little: before a change to threads, events, captures or exit, repeat it a few hundred times,
//   build/64/tests/jvm_tests --gtest_filter='Stress.*' --gtest_repeat=50
// in several processes at once.
TEST_P(Stress, NothingCrashesOrHangsAndAllThatIsWrittenReadsBack) {
  if (isEmulated() && GetParam().ending != Ending::Sigterm) GTEST_SKIP() << "under emulation, one ending must do";
  vmOption("-Xmx256m").vmOption(std::string("-XX:+Use") + GetParam().collector + "GC");
  ASSERT_NO_FATAL_FAILURE(startLoadUnderAgent(GetParam().loading));
  ASSERT_EQ(ask("stress.Controls start"), OK);

  for (int round = isEmulated() ? 1 : 2; round > 0; round--) streamUntilRoundEnds();
  ASSERT_NO_FATAL_FAILURE(end(GetParam().ending));

  EXPECT_THAT(filesIn(settingsDirectory(), ".snapshot"), SizeIs(1));
  int heaps = 0;
  for (const auto& file : snapshotFiles()) heaps += Snapshot::read(file).hasHeap();
  EXPECT_GE(heaps, 2);
}

INSTANTIATE_TEST_SUITE_P(, Stress, ValuesIn(STRESS_CASES), [](const auto& row) { return row.param.name; });

// The objects that heap dumps have seen die in the program's own collections while the JVM exits. It hung most often
// on a loaded machine, where the service thread that posts their frees waits for a processor: run it in several
// processes at once beside other work.
struct ExitCase {
  const char* collector;
  const char* objects;
  std::vector<std::string> heap;
};

constexpr const char* SMALL_EXIT_CASE = "100000";

const ExitCase EXIT_CASES[] = {
    {"G1", "1000000", {"-Xmx1g"}},
    // A small young generation keeps the garbage that each dump numbers, and so the time of a run, in bounds.
    {"Parallel", SMALL_EXIT_CASE, {"-Xmx256m", "-Xmn32m"}},
    {"Serial", SMALL_EXIT_CASE, {"-Xmx256m", "-Xmn32m"}},
};

class StressAtExit : public TestWithParam<ExitCase> {};

TEST_P(StressAtExit, HeapDumpsLeaveNothingThatHangsTheExit) {
  if (isEmulated()) GTEST_SKIP() << "too slow under emulation";
  // Reading back a heap of a million objects takes gigabytes, more than a 32-bit or sanitized reader has.
  const bool isReaderSmall = sizeof(void*) == 4 || !build::SANITIZER_PRELOAD.empty();
  Jvm jvm;
  jvm.agent("periodicmem=1").vmOption(std::string("-XX:+Use") + GetParam().collector + "GC");
  for (const std::string& option : GetParam().heap) jvm.vmOption(option);
  const char* objects = isReaderSmall ? SMALL_EXIT_CASE : GetParam().objects;
  ASSERT_TRUE(jvm.timeLimit(std::chrono::seconds(240)).run("stress.Replacing", {objects, "500"}));
  EXPECT_THAT(jvm.out(), HasSubstr("leaving main"));
  int heaps = 0;
  for (const auto& file : jvm.snapshotFiles()) heaps += Snapshot::read(file).hasHeap();
  EXPECT_GE(heaps, 1);
}

INSTANTIATE_TEST_SUITE_P(, StressAtExit, ValuesIn(EXIT_CASES), [](const auto& row) { return row.param.collector; });

}  // namespace
