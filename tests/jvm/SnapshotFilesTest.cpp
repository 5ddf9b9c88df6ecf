// The files around a capture: what someone who can write the snapshot directory puts there meanwhile, and what a JVM
// that dies during a capture leaves behind.

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <csignal>

#include "support/Jvm.h"
#include "support/Snapshot.h"
#include "support/Texts.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool isWholeRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(path, error)) && fs::file_size(path, error) > 0 && !error;
}

struct Planting {
  const char* name;
  const char* what;   // put in place of the snapshot's claim, or at its name, once the capture has begun
  const char* where;  // a name, or empty for the claim
  const char* timer;
  bool withHeap;
};

constexpr Planting PLANTINGS[] = {
    {"LinkForTheClaimOfACpuSnapshot", "link", "", "periodicperf=1", false},
    {"LinkForTheClaimOfAMemorySnapshot", "link", "", "periodicmem=1", true},
    {"LinkAtTheNameOfAMemorySnapshot", "link", "s.snapshot", "periodicmem=1", true},
    {"FifoForTheClaimOfACpuSnapshot", "fifo", "", "periodicperf=1", false},
    {"FifoAtTheNameOfAMemorySnapshot", "fifo", "s.snapshot", "periodicmem=1", true},
};

class PlantedFile : public TestWithParam<Planting> {};

// A link would have the JVM overwrite the file it points to, and a FIFO would stop the capture, with ourLock held,
// until someone opened its other end. Neither is opened. Whatever is at the name gives way to the snapshot; whoever
// replaces the claim takes it.
TEST_P(PlantedFile, IsNeitherWrittenThroughNorWaitedFor) {
  const TempDirectory shared;
  const TempDirectory elsewhere;
  const fs::path victim = elsewhere / "victim";
  putFile(victim, "precious");
  const fs::path snapshot = shared / "s.snapshot";
  const std::string saved = "Snapshot is saved to " + snapshot.string() + '\n';

  Jvm jvm;
  jvm.timeLimit(60s).agent(std::string(GetParam().timer) + ",snapshot_name_format=s,dir=" + shared.path().string());
  Process& process = jvm.start("snapshots.Planted", {shared.path(), GetParam().where, GetParam().what, victim});
  ASSERT_TRUE(process.waitForOutput("ready"));
  EXPECT_TRUE(eventually([&] { return contains(jvm.log(), saved) || contentsOf(victim) != "precious"; }, 30s));
  EXPECT_TRUE(jvm.finish());

  EXPECT_TRUE(contentsOf(victim) == "precious");
  EXPECT_TRUE(contains(jvm.log(), saved));
  if (*GetParam().where == '\0') return;
  ASSERT_TRUE(isWholeRegularFile(snapshot));
  EXPECT_EQ(Snapshot::read(snapshot).hasHeap(), GetParam().withHeap);
}

INSTANTIATE_TEST_SUITE_P(, PlantedFile, ValuesIn(PLANTINGS), [](const auto& info) { return info.param.name; });

// Readers take any file with a snapshot's name for a snapshot.
TEST(DeathDuringCapture, LeavesNoPartialFileUnderASnapshotsName) {
  const TempDirectory shared;
  Jvm jvm;
  jvm.vmOption("-Xmx1g").agent("periodicmem=1,snapshot_name_format=s,dir=" + shared.path().string());
  Process& process = jvm.start("snapshots.Hoard", {"300"});
  ASSERT_TRUE(eventually([&] { return contains(jvm.log(), "WSN: heap segment..."); }));
  kill(process.pid(), SIGKILL);
  EXPECT_TRUE(jvm.finish(128 + SIGKILL));

  const std::vector<fs::path> files = filesIn(shared.path());
  ASSERT_THAT(files, Not(IsEmpty()));
  for (const fs::path& file : files) {
    if (file.extension() == ".snapshot") {
      EXPECT_NO_THROW(Snapshot::read(file)) << file;
    }
  }
}

}  // namespace
