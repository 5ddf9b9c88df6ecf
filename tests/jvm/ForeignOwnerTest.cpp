// Directories whose file system gives every file that the JVM creates another owner, as NFS with root_squash does for
// root and a vfat mount with uid= for everybody. The agent takes no such file for its own, and leaves none behind.

#include <gmock/gmock.h>

#include "support/Jvm.h"

namespace {

namespace fs = std::filesystem;
using namespace testing;

// Has the JVM see the files in `directory` as the overflow user's.
Jvm& withForeignFilesIn(Jvm& jvm, const fs::path& directory) {
  return jvm.preload("ForeignNewFiles").environment("FOREIGN_FILES_DIRECTORY", directory.string());
}

int countOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) count++;
  return count;
}

TEST(ForeignOwner, NoLogFileIsLeftAndTheConsoleSaysWhyOnce) {
  const TempDirectory logs;
  Jvm jvm;
  ASSERT_TRUE(withForeignFilesIn(jvm, logs.path()).agent("logdir=" + logs.path().string()).run("smoke.Hello"));
  EXPECT_EQ(jvm.out(), "Hello\n");
  EXPECT_THAT(filesIn(logs.path()), IsEmpty()) << jvm.err();
  EXPECT_EQ(countOf(jvm.err(), "Cannot create log file: " + logs.path().string()), 1) << jvm.err();
  EXPECT_EQ(countOf(jvm.err(), ": the file system gives the files that this user creates there another owner\n"), 1)
      << jvm.err();
  EXPECT_THAT(jvm.err(), Not(HasSubstr("Cannot create the log file")));
}

TEST(ForeignOwner, ACaptureLeavesNoPartFileAndFails) {
  const TempDirectory snapshots;
  const fs::path snapshot = snapshots / "s.snapshot";
  Jvm jvm;
  ASSERT_TRUE(withForeignFilesIn(jvm, snapshots.path()).agent().run("snapshots.CaptureTo", {snapshot}));
  EXPECT_EQ(jvm.out(),
            "Cannot open file to write snapshot: " + snapshot.string() + ".part: it belongs to another user\n")
      << jvm.log();
  EXPECT_THAT(filesIn(snapshots.path()), IsEmpty());
}

}  // namespace
