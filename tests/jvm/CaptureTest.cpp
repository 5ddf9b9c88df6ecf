#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/file.h>

#include <regex>

#include "jvm/RequestedJvm.h"

namespace {

using namespace testing;

constexpr const char* COUNTED = "snapshots.Requests$Counted";
constexpr const char* INTERNAL_ERROR =
    "java.lang.RuntimeException: assertion failed in native code; see agent log for detail";

class Capture : public Test, public RequestedJvm {
 protected:
  bool exists(const std::string& name) const { return std::filesystem::exists(workDirectory() / name); }

  std::vector<int> progressOf(int flags) {
    EXPECT_EQ(ask("captureWithProgress a.snapshot " + std::to_string(flags) + " progress"), OK);
    const std::string bytes = contentsOf(workDirectory() / "progress");
    EXPECT_EQ(bytes.size() % 16, 0u);
    std::vector<int> percents;
    for (size_t last = 15; last < bytes.size(); last += 16) percents.push_back(bytes[last]);
    EXPECT_EQ(std::ranges::adjacent_find(percents, std::greater_equal()), percents.end());
    return percents;
  }
};

TEST_F(Capture, DescribesTheSessionAndItsThreads) {
  agent("sampling,sessionname=Demo,probetablelengthlimit=77");
  const Snapshot snapshot = capture(0x10);

  EXPECT_THAT(snapshot.recordTags, ElementsAre(0x25, 0x25));
  EXPECT_EQ(snapshot.kind, 4);
  EXPECT_EQ(snapshot.flags(), 0x8210);
  EXPECT_EQ(snapshot.header.size(), 11u);
  EXPECT_THAT(snapshot.header, IsSupersetOf({Pair("session_name", "Demo"), Pair("oid_count", "         0")}));
  EXPECT_EQ(snapshot.header.at("sizeof_pointer"), std::to_string(sizeof(void*)));
  EXPECT_EQ(snapshot.header.at("creation_time_ms"), std::to_string(snapshot.creationTimeMs));
  EXPECT_LE(std::abs(snapshot.creationTimeMs / 1000 - time(nullptr)), 600);

  EXPECT_NE(snapshot.findThread("main"), nullptr);
  EXPECT_NE(snapshot.findThread("ticker"), nullptr);
  EXPECT_EQ(snapshot.generations.size(), 1u);
  EXPECT_EQ(snapshot.property("zfx.event.table.limit"), 77);
  EXPECT_GT(snapshot.longProperty("zfx.cpu.profiling.start.ns"), 0);
  EXPECT_LT(snapshot.longProperty("zfx.cpu.profiling.start.ns"), snapshot.longProperty("zfx.cpu.profiling.end.ns"));
  EXPECT_LE(snapshot.longProperty("zfx.cpu.profiling.end.ns"), snapshot.longProperty("zfx.uptime.ns"));
  EXPECT_EQ(snapshot.longProperty("zfx.allocation.recording.start.ns"), std::nullopt);
}

TEST_F(Capture, SaysThatItsTimesComeFromTracing) {
  testAgent("tracing", "tracing");
  EXPECT_EQ(capture(PERFORMANCE).flags(), 0x8208);
}

TEST_F(Capture, ReportsRisingProgressUnlessToldNotTo) {
  agent("debug=progress");
  EXPECT_THAT(progressOf(PERFORMANCE), AllOf(IsSupersetOf({1, 10, 99}), Each(AnyOf(Le(90), 99))));
  EXPECT_THAT(progressOf(WITH_HEAP), IsSupersetOf({1, 16, 17, 18, 19, 20, 22, 23, 25, 30, 37, 45, 50, 52, 60, 98, 99}));
  EXPECT_THAT(progressOf(0x800), IsEmpty());
  EXPECT_THAT(log(), HasSubstr("snapshot progress: 99"));
}

TEST_F(Capture, CountsInstancesLikeTheJvmsOwnHistogram) {
  agent();
  ask("Zoo build");
  ask("keep 1234");
  const std::string histogram = ask("histogram");
  const Snapshot snapshot = capture(WITH_HEAP);

  const std::regex line(R"( (\d+) +(\d+) +(snapshots\.(Zoo\$(Node|High|Low|Foreign)|Requests\$Counted))\s)");
  int classes = 0;
  for (std::sregex_iterator match(histogram.begin(), histogram.end(), line), end; match != end; ++match, classes++) {
    const std::string name = (*match)[3];
    EXPECT_EQ(snapshot.instanceCountOf(name).instanceCount, std::stoi((*match)[1])) << name;
    EXPECT_EQ(snapshot.instanceCountOf(name).totalSize, std::stoi((*match)[2])) << name;
    const auto objects = snapshot.heap().instancesOf(name);
    EXPECT_EQ(std::ssize(objects), std::stoi((*match)[1])) << name;
    EXPECT_EQ(std::ssize(objects) * objects.at(0).object().size, std::stoi((*match)[2])) << name;
  }
  EXPECT_EQ(classes, 5) << histogram;

  ask("keep 0");
  EXPECT_EQ(capture(PERFORMANCE).instanceCountOf(COUNTED).instanceCount, 0);
}

// Fields and arrays are read in different walks, between which a running thread would tick many times.
TEST_F(Capture, KeepsOtherThreadsStillAndThenLetsThemRun) {
  agent();
  const Snapshot snapshot = capture(WITH_HEAP);
  const auto field = [&](const char* name) { return snapshot.heap().staticField("snapshots.Requests", name); };
  EXPECT_THAT(field("ourTicks").bits() - field("ourTicksInArray")[0].bits(), AnyOf(0, 1));
  EXPECT_EQ(ask("awaitTick"), OK);
}

TEST_F(Capture, ObeysItsInternalOptions) {
  agent("_no_instance_count_on_perf_snapshot_capture,_force_thread_name_update,_keep_broken,_dump_stack");
  EXPECT_THAT(capture(PERFORMANCE).instanceCounts, IsEmpty());
  ask("rename renamed");
  const Snapshot snapshot = capture(WITH_HEAP);
  EXPECT_THAT(snapshot.instanceCounts, Not(IsEmpty()));
  EXPECT_NE(snapshot.findThread("renamed"), nullptr);
  EXPECT_THAT(log(), HasSubstr("_dump_stack: write header"));

  limitFileSize(200'000);
  EXPECT_NE(tryCapture("broken", WITH_HEAP), OK);
  EXPECT_TRUE(exists("broken") && !exists("broken.part"));
}

TEST_F(Capture, RemembersSnapshotsByTheirExactName) {
  agent();
  ask("remember /a/b.snapshot 4294967297");
  EXPECT_EQ(ask("find /a/b.snapshot"), "true");
  EXPECT_EQ(ask("find /a/b"), "false");
  EXPECT_EQ(capture(PERFORMANCE).snapshots.at(1).flags, 4294967297);
}

TEST_F(Capture, SimultaneousRequestsEachWriteAWholeFileAndShareNoRow) {
  agent();
  EXPECT_EQ(ask("captureTogether 1 a.snapshot b.snapshot c.snapshot"), "[null, null, null]");
  for (const Snapshot& snapshot : snapshotsOf(*this)) {
    const auto isString = [&](const auto& row) { return snapshot.text(row.second.classNameId) == "java.lang.String"; };
    EXPECT_EQ(std::ranges::count_if(snapshot.instanceCounts, isString), 1);
  }
}

TEST_F(Capture, AFileThatCannotBeWrittenGivesAnErrorTextAndIsNotLeftBehind) {
  agent();
  EXPECT_EQ(tryCapture("no/such/directory", WITH_HEAP),
            "Cannot open file to write snapshot: no/such/directory.part: No such file or directory");

  // The snapshot is written beside its name, which it then takes from whatever had it.
  std::filesystem::create_symlink("/dev/full", workDirectory() / "full");
  EXPECT_EQ(tryCapture("full", WITH_HEAP), OK);
  EXPECT_TRUE(Snapshot::read(workDirectory() / "full").hasHeap());

  // Nor is that file opened again by its name.
  ask("fail fileName 0");
  EXPECT_EQ(tryCapture("moving", WITH_HEAP),
            "Cannot give the snapshot its name: moving.part is gone: it, or a directory above it, was moved or removed "
            "during the capture");
  EXPECT_TRUE(Snapshot::read(workDirectory() / "moved").hasHeap());
  EXPECT_FALSE(exists("moving") || exists("moving.part"));

  limitFileSize(200'000);
  EXPECT_THAT(tryCapture("large", WITH_HEAP), HasSubstr("too large"));
  EXPECT_FALSE(exists("large") || exists("large.part"));
  EXPECT_THAT(log(),
              AllOf(HasSubstr("WSN: write error: "), HasSubstr("deleting broken snapshot file large.part - OK")));

  limitFileSize(RLIM_INFINITY);
  ask("awaitTick");
  EXPECT_TRUE(capture(WITH_HEAP).hasHeap());
}

// A JVM that ends during a capture leaves the .part file behind, and lets go of its lock. What is at the .part name
// blocks only while another capture writes it, and the error says so; anything else there, which is not the user's to
// take, is left alone, and the capture writes beside it.
TEST_F(Capture, ALeftoverPartFileGivesWayAndAnythingElseThereIsNamed) {
  agent();
  ask("awaitTick");
  putFile(workDirectory() / "left.part", "the start of a snapshot");
  EXPECT_EQ(tryCapture("left", WITH_HEAP), OK);
  EXPECT_TRUE(Snapshot::read(workDirectory() / "left").hasHeap());
  EXPECT_FALSE(exists("left.part"));

  putFile(workDirectory() / "held.part", "being written");
  const int held = open((workDirectory() / "held.part").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::filesystem::create_symlink("elsewhere", workDirectory() / "link.part");
  std::filesystem::create_directory(workDirectory() / "directory.part");
  EXPECT_EQ(tryCapture("held", PERFORMANCE),
            "Cannot open file to write snapshot: held.part: another capture is writing it");
  EXPECT_FALSE(exists("held"));
  EXPECT_EQ(contentsOf(workDirectory() / "held.part"), "being written");
  for (const char* name : {"link", "directory"}) {
    EXPECT_EQ(tryCapture(name, PERFORMANCE), OK) << name;
    EXPECT_FALSE(Snapshot::read(workDirectory() / name).hasHeap()) << name;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(workDirectory() / "link.part"));
  EXPECT_TRUE(std::filesystem::is_directory(workDirectory() / "directory.part"));
  close(held);
}

TEST_F(Capture, AFailureAtAnyStepLeavesNothingBehind) {
  agent().allowLoggedErrors();
  ask("keep 5");
  const size_t openFiles = openFileCount();

  // The walks over the heap count instances, number objects and then classes, write the records and fill in the
  // references. The calls answer that the JVM has no memory left; a callback without the elements of an array is an
  // internal error.
  constexpr const char* OUT_OF_MEMORY = "java.lang.RuntimeException: db::oome";
  const std::pair<const char*, const char*> faults[] = {
      {"IterateOverHeap 0", OUT_OF_MEMORY},     {"GetAllThreads 0", OUT_OF_MEMORY},
      {"IterateOverHeap 1", OUT_OF_MEMORY},     {"IterateOverInstancesOfClass 0", OUT_OF_MEMORY},
      {"GetFieldModifiers 500", OUT_OF_MEMORY}, {"IterateThroughHeap 0", OUT_OF_MEMORY},
      {"arrayElements 0", INTERNAL_ERROR},      {"FollowReferences 0", OUT_OF_MEMORY},
  };
  for (const auto& [fault, answer] : faults) {
    SCOPED_TRACE(fault);
    ask(std::string("fail ") + fault);
    EXPECT_EQ(tryCapture("broken", WITH_HEAP), answer);
    EXPECT_FALSE(exists("broken") || exists("broken.part"));
    ask("awaitTick");
  }
  EXPECT_TRUE(eventually([&] { return openFileCount() <= openFiles; }, std::chrono::seconds(20)));

  const Snapshot snapshot = capture(WITH_HEAP);
  EXPECT_EQ(snapshot.instanceCountOf(COUNTED).instanceCount, 5);
  EXPECT_THAT(snapshot.heap().instancesOf(COUNTED), SizeIs(5));

  ask("fail GetAllStackTraces 0");
  EXPECT_THAT(capture(WITH_HEAP).heap().roots, AllOf(Not(IsEmpty()), Each(Field(&Heap::Root::frame, 0))));
}

// HotSpot answers a JNI call for which it finds no memory with null or JNI_ENOMEM, and an OutOfMemoryError; under
// "ulimit -v" that happens anywhere. A capture then fails as out of memory, and a message is lost. Neither is an
// internal error, nor a reason to end the program.
TEST_F(Capture, MemoryThatRunsOutFailsTheCaptureAndNothingElse) {
  agent();
  for (const std::string calls : {"0", "4", "300"}) {
    SCOPED_TRACE(calls);
    ask("failJni PushLocalFrame " + calls);
    EXPECT_EQ(tryCapture("short", WITH_HEAP), "java.lang.RuntimeException: db::oome");
    EXPECT_FALSE(exists("short") || exists("short.part"));
  }
  ask("failJni GetStringUTFChars 0");
  EXPECT_EQ(ask("stderr lost"), OK);
  EXPECT_EQ(ask("stderr kept"), OK);
  EXPECT_TRUE(capture(WITH_HEAP).hasHeap());
  EXPECT_TRUE(finish());
  EXPECT_THAT(err(), AllOf(Not(HasSubstr("lost")), HasSubstr("kept")));
}

}  // namespace
