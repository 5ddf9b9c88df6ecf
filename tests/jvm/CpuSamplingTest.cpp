/*
 * Runs programs that use known amounts of CPU time under a sampling agent and checks what the
 * snapshots charge to methods, lines and threads. Most tests let a program run to its end and then
 * read its snapshots, its output and the agent's log, which have to agree. What only the program
 * knows, such as its line numbers, it prints for printed() to pick up. Times are compared with
 * wide margins, while counts of log lines and lists of steps must match exactly.
 */
#include <gmock/gmock.h>

#include <algorithm>

#include "support/Jvm.h"
#include "support/Snapshot.h"

using testing::AllOf;
using testing::ElementsAre;
using testing::Ge;
using testing::HasSubstr;
using testing::Le;

namespace {

// In nanoseconds, the unit of the times in a snapshot.
constexpr int64_t MS = 1'000'000;

// The programs use a fixed amount of CPU time, so load only moves the sample at each end of a call.
auto isAbout(int64_t ms) {
  // isAbout(300) accepts 150 to 450 ms, both included. Below 150 the lower bound turns negative,
  // and a time of zero would pass too.
  return AllOf(Ge((ms - 150) * MS), Le((ms + 150) * MS));
}

// The number on the program's line "<name>=<number>".
int printed(const Jvm& jvm, const std::string& name) {
  // Takes the first place where the name and '=' occur, even as the end of a longer name; stoi
  // stops at the first character behind the number.
  return std::stoi(jvm.out().substr(jvm.out().find(name + '=') + name.size() + 1));
}

int occurrences(const std::string& text, const std::string& part) {
  // Counts lines, so a line that has the text twice counts once.
  return std::ranges::count_if(linesOf(text), [&](const std::string& line) { return line.find(part) != line.npos; });
}

TEST(CpuSampling, EachThreadIsChargedOnTheRightClock) {
  Jvm jvm;
  // Has to be there before the JVM starts. It makes time in Thread.sleep count as elapsed time,
  // whereas await, which is not named, must stay near zero below.
  putFile(jvm.settingsDirectory() / "sampling.txt", "walltime=java.lang.Thread : sleep(*)\nsampling_period_ms=10");
  ASSERT_TRUE(jvm.agent("sampling,_force_thread_name_update").run("sampling.Mixed"));
  const Snapshot snapshot = snapshotOf(jvm);

  const CallTree worker = snapshot.callTree("worker");
  const CallTree* twoCallSites = worker.find("sampling.Mixed.twoCallSites");
  // The checks below go through this pointer, so the test cannot go on without it.
  ASSERT_NE(twoCallSites, nullptr) << worker;
  // The program prints the lines of its two calls, so they can move in its source. at() throws if
  // a line got no sample at all.
  EXPECT_THAT(twoCallSites->timeNsByLine.at(printed(jvm, "long")), isAbout(700));
  EXPECT_THAT(twoCallSites->timeNsByLine.at(printed(jvm, "short")), isAbout(300));
  EXPECT_THAT(snapshot.profileOf("sampling.Mixed.recurse", "worker").timeNs, isAbout(300));

  // Only the sampler's own sleep counts as elapsed time, and under load it spends much of its time otherwise.
  EXPECT_THAT(snapshot.profileOf("sampling.Mixed.sleep", "sleeper").timeNs,
              AllOf(Ge(200 * MS), Le((printed(jvm, "sleptMs") + 500) * MS)));
  EXPECT_LT(snapshot.profileOf("sampling.Mixed.await").timeNs, 100 * MS);
  EXPECT_EQ(snapshot.callTree("ZFXAgent-Impostor").timeNs + snapshot.callTree("ZFXAgent-CPUSampler").timeNs, 0);

  const ThreadRow* row = snapshot.findThread("worker");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(snapshot.text(row->groupNameId), "workers");
  EXPECT_FALSE(row->isDaemon);
  EXPECT_GE(row->endUptimeNs - row->startUptimeNs, 1600 * MS);
  row = snapshot.findThread("renamed waiter");
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->isDaemon);
  // 0 means that no end was recorded, unlike for the worker above.
  EXPECT_EQ(row->endUptimeNs, 0);

  const TableImage::Method burn = snapshot.findMethods("sampling.Work.burn").at(0);
  EXPECT_EQ(burn.parameters + burn.returnType + ' ' + burn.sourceFile, "(long)void Work.java");
}

TEST(CpuSampling, StartsStopsAndClears) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent().run("sampling.Control"));
  const std::string disabled = " was disabled with startup option 'disabletracing' or 'disableall'";
  // 4 is a valid mode, but 4294967300 is 2^32 + 4 and must not pass for it by being cut to 32
  // bits. Likewise 4108, which is 4096 + 8 + 4, is refused although it contains the 4.
  EXPECT_THAT(linesOf(jvm.out()),
              ElementsAre("0 Invalid mode: 0", "0 Invalid mode: 8", "0 Invalid mode: 4108",
                          "0 Invalid mode: 4294967300", "0 CPU tracing" + disabled, "0 Call counting" + disabled,
                          "4 null", "4 Cannot start CPU sampling: CPU profiling (sampling) already started", "4 null"));
  EXPECT_THAT(jvm.log(), HasSubstr("SamplingSettings: sampling_period_ms = 3"));
  // Two starts succeed. The one refused in between is logged as an error and not as a start.
  EXPECT_EQ(occurrences(jvm.log(), "CPU sampling started"), 2);
  EXPECT_EQ(occurrences(jvm.log(), "CPU sampling stopped"), 1);
  EXPECT_EQ(occurrences(jvm.log(), "Cannot start"), 1);
  EXPECT_EQ(occurrences(jvm.log(), "CPU profiling data cleared"), 1);

  const auto read = [&](const char* name) { return Snapshot::read(jvm.workDirectory() / name); };
  const auto sampledSteps = [](const Snapshot& snapshot) {
    std::vector<std::string> steps;
    // Every step is looked up in every snapshot, so a list of one name also shows that the other
    // three, "unseen" among them, got no time.
    for (const std::string step : {"first", "second", "unseen", "third"}) {
      if (snapshot.profileOf("sampling.Control." + step).timeNs > 0) steps.push_back(step);
    }
    return steps;
  };
  const Snapshot running = read("running.snapshot"), stopped = read("stopped.snapshot");
  const Snapshot restarted = read("restarted.snapshot");
  EXPECT_THAT(sampledSteps(running), ElementsAre("first"));
  EXPECT_THAT(sampledSteps(stopped), ElementsAre("second"));
  EXPECT_THAT(sampledSteps(restarted), ElementsAre("third"));
  // What the thread used before the clear or the start is not charged to its next sample.
  EXPECT_THAT(stopped.profileOf("sampling.Control.main").timeNs, isAbout(300));
  // Only an upper bound: time from before the restart would push the total above it.
  EXPECT_LE(restarted.profileOf("sampling.Control.main").timeNs, 650 * MS);
}

TEST(CpuSampling, TimeSurvivesTheMergingOfFinishedThreads) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent("sampling,deadthreadlimit=5").run("sampling.Churn", {"merge"}));
  const Snapshot snapshot = snapshotOf(jvm);

  // The time of the early threads must turn up under the common name, as their own rows are gone,
  // which the next checks confirm.
  EXPECT_GE(snapshot.profileOf("sampling.Churn.early", "<Oldest finished threads>").timeNs, 250 * MS);
  EXPECT_THAT(snapshot.profileOf("sampling.Churn.late", "late").timeNs, isAbout(300));
  EXPECT_EQ(snapshot.findThread("early"), nullptr);
  EXPECT_LT(snapshot.threads.size(), 200u);
  EXPECT_EQ(occurrences(jvm.log(), "TRN: gc #"), 2);

  // The class behind a method reference has the same name in every run. Other hidden classes keep their suffix, and a
  // sample may meet one while a call site is being linked.
  std::vector<std::string> lambdas;
  for (const auto& [id, row] : snapshot.methods) {
    if (const std::string name = snapshot.text(row.classNameId); name.starts_with("sampling.Churn$$Lambda"))
      lambdas.push_back(name);
  }
  // Each() also accepts an empty list, so this has to be checked separately.
  EXPECT_FALSE(lambdas.empty());
  EXPECT_THAT(lambdas, testing::Each(testing::Not(HasSubstr("0x"))));
}

TEST(CpuSampling, TheJvmExitsCleanlyWhileThreadsComeAndGo) {
  // Both ways of ending are tried twice, since what the other threads are doing at the exit
  // differs from run to run.
  for (const char* ending : {"return", "System.exit", "return", "System.exit"}) {
    Jvm jvm;
    ASSERT_TRUE(jvm.agent("sampling,deadthreadlimit=1").run("sampling.Churn", {"exit", ending})) << ending;
    EXPECT_GT(snapshotOf(jvm).frames.size(), 2000u) << "the deep stack was not sampled whole";
  }
}

// What scripts/profile prints of a snapshot, and what its reader says to a user who asks how to call it.
TEST(HottestMethods, NamesTheBusiestMethodAndAnswersHelpWithItsUsage) {
  Jvm jvm;
  // Started rather than run, because the program waits for a line of input: "ready" has to be seen
  // before "work" is sent.
  Process& process = jvm.agent("sampling").start("agent.Busy");
  ASSERT_TRUE(process.waitForOutput("ready\n"));
  process.sendLine("work");
  ASSERT_TRUE(jvm.finish());
  const std::vector<std::filesystem::path> snapshots = jvm.snapshotFiles();
  // Exactly one, so that snapshots[0] is the one that covers the work.
  ASSERT_THAT(snapshots, testing::SizeIs(1));

  const ProcessResult read = runCommand({{build::HOTTEST_METHODS.string(), snapshots[0].string()}});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_THAT(read.out, HasSubstr("agent.Busy.heavy"));

  const ProcessResult help = runCommand({{build::HOTTEST_METHODS.string(), "--help"}});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, testing::StartsWith("usage: hottest_methods SNAPSHOT...\n"));
  // Help that was asked for goes to standard output and counts as success.
  EXPECT_EQ(help.err, "");
}

}  // namespace
