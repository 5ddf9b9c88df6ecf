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

// A body too long for its length field is written whole, with the length 0xFFFFFFFF. Only data records can grow so
// long, and a reader learns their ends from what they hold; here every data record of a real memory snapshot claims so.
TEST(UnknownLength, LeavesTheContentOfAllDataRecordsReadable) {
  constexpr size_t FILE_HEAD = 19 + 4 + 8;
  constexpr size_t RECORD_HEAD = 1 + 4 + 4;
  Jvm jvm;
  ASSERT_TRUE(jvm.agent("alloceach=100").run("smoke.Hello"));
  const Snapshot original = snapshotOf(jvm);
  ASSERT_TRUE(original.hasHeap());

  std::string bytes = contentsOf(original.file);
  int patched = 0;
  for (size_t at = FILE_HEAD; at < bytes.size();) {
    const auto* length = reinterpret_cast<const uint8_t*>(bytes.data() + at + 5);
    const size_t next = at + RECORD_HEAD + (uint32_t{length[0]} << 24 | length[1] << 16 | length[2] << 8 | length[3]);
    if (bytes[at] == 0x25) {
      bytes.replace(at + 5, 4, "\xFF\xFF\xFF\xFF");
      patched++;
    }
    at = next;
  }
  ASSERT_EQ(patched, 4);
  const fs::path file = jvm.workDirectory() / "patched.snapshot";
  putFile(file, bytes);

  const Snapshot read = Snapshot::read(file);
  EXPECT_EQ(read.recordTags, original.recordTags);
  EXPECT_EQ(read.header, original.header);
  EXPECT_EQ(read.eventTableDescriptions, original.eventTableDescriptions);
  EXPECT_EQ(read.strings.size(), original.strings.size());
  EXPECT_EQ(read.frames.size(), original.frames.size());
  EXPECT_EQ(read.allocInfo.size(), original.allocInfo.size());
  EXPECT_EQ(read.heap().objects.size(), original.heap().objects.size());
  EXPECT_EQ(read.instanceCountOf("java.lang.String").instanceCount,
            original.instanceCountOf("java.lang.String").instanceCount);
}

}  // namespace
