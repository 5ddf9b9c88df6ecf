#include "snapshot/SnapshotNumbers.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <vector>

#include "support/Files.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;

struct Listing {
  const char* what;
  std::vector<const char*> names;
  int64_t highest;
};

// The Java half numbers a name's snapshots from "s.snapshot" (0) on; a claim adds ".part". Names like them that it
// never writes stand for none.
TEST(SnapshotNumbers, TheHighestIsThatOfTheNamesOfTheSnapshotsAndTheirClaims) {
  const Listing listings[] = {
      {"nothing", {}, -1},
      {"the first", {"s.snapshot"}, 0},
      {"a claim of the first", {"s.snapshot.part"}, 0},
      {"numbered", {"s.snapshot", "s-7.snapshot", "s-12.snapshot.part", "s-3.snapshot"}, 12},
      {"ten digits", {"s-999999999.snapshot", "s-1000000000.snapshot"}, 1'000'000'000},
      {"eighteen digits at most",
       {"s-999999999999999999.snapshot", "s-1000000000000000000.snapshot", "s-99999999999999999999999.snapshot"},
       999'999'999'999'999'999},
      {"others",
       {"s-5.snapshotx", "s-x.snapshot", "s-.snapshot", "s-4.log", "t-9.snapshot", "s-2-3.snapshot", "s--2.snapshot",
        "s.snapshot.snapshot", "s-6.snapshot.part.part"},
       -1},
      {"another name that begins alike", {"s.snapshot", "s-2026-12-30.snapshot"}, 0},
  };
  for (const Listing& listing : listings) {
    const TempDirectory directory;
    for (const char* name : listing.names) putFile(directory / name, "");
    EXPECT_EQ(highestOwnSnapshotNumber(concat(directory.path().c_str(), "/"), "s", ".snapshot"), listing.highest)
        << listing.what;
  }
}

// In a shared directory another user could give a name the highest number there is.
TEST(SnapshotNumbers, AnotherUsersNamesCountForNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const TempDirectory directory;
  putFile(directory / "s-2.snapshot", "");
  for (const char* name : {"s-999999999.snapshot", "s-40.snapshot.part"}) {
    putFile(directory / name, "");
    ASSERT_EQ(chown((directory / name).c_str(), NOBODY, NOBODY), 0);
  }
  fs::create_symlink("elsewhere", directory / "s-50.snapshot");
  ASSERT_EQ(lchown((directory / "s-50.snapshot").c_str(), NOBODY, NOBODY), 0);
  EXPECT_EQ(highestOwnSnapshotNumber(concat(directory.path().c_str(), "/"), "s", ".snapshot"), 2);
}

TEST(SnapshotNumbers, ADirectoryThatCannotBeReadHasNone) {
  EXPECT_EQ(highestOwnSnapshotNumber("/no/such/directory/", "s", ".snapshot"), -1);
}

}  // namespace
