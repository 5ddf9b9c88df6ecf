#include "options/OutputDirectories.h"

#include <unistd.h>

#include <filesystem>

#include "options/StartupFixture.h"
#include "support/Files.h"
#include "support/OtherUser.h"

namespace {

namespace fs = std::filesystem;

TEST(OutputDirectories, AreMadeWhereMissingAndRefusedWhereAFileStands) {
  const TempDirectory root;
  putFile(root / "file", "");
  const std::pair<fs::path, const char*> cases[] = {
      {root.path(), ""},
      {root / "new/and/deep", ""},
      {root / "file", "Not a directory"},
      {root / "file/below", "Not a directory"},
      {"/proc/none", "No such file or directory"},
      {"/sys/none", "Operation not permitted"},
  };
  for (const auto& [directory, reason] : cases) {
    EXPECT_STREQ(whyNoFileCanBeMadeIn(directory.c_str()).c_str(), reason) << directory;
  }
  EXPECT_TRUE(fs::is_directory(root / "new/and/deep"));
}

// A snapshot would refuse them at the exit.
TEST(OutputDirectories, AreRefusedWhereAnotherUserOwnsThemOrTheirLinkLeadsThere) {
  REQUIRE_OTHER_USER(other);
  const TempDirectory root;
  const fs::path theirs = root / "theirs";
  fs::create_directory(theirs);
  fs::permissions(theirs, fs::perms::all);
  ASSERT_EQ(chown(theirs.c_str(), other.uid, other.gid), 0);
  fs::create_symlink(theirs, root / "planted");
  ASSERT_EQ(lchown((root / "planted").c_str(), other.uid, other.gid), 0);
  const std::pair<fs::path, const char*> cases[] = {
      {theirs, "it belongs to another user"},
      {root / "planted", "a link of another user's lies on the way"},
      {root / "planted/below", "a link of another user's lies on the way"},
  };
  for (const auto& [directory, reason] : cases) {
    EXPECT_STREQ(whyNoFileCanBeMadeIn(directory.c_str()).c_str(), reason) << directory;
  }
  EXPECT_FALSE(fs::exists(theirs / "below"));
}

TEST(OutputDirectories, SnapshotsGoIntoTheSettingsDirectoryOrWhereDirSays) {
  const std::string here = fs::current_path();
  EXPECT_STREQ(resolveSnapshotDirectory("/var/s").c_str(), "/var/s/");
  EXPECT_EQ(resolveSnapshotDirectory("out/s/").c_str(), here + "/out/s/");
  EXPECT_THAT(resolveSnapshotDirectory("").c_str(), testing::EndsWith("/.mirevantor/snapshots/"));
}

// A program may remove the directory that it runs in, and a deep one has a path too long to read. A relative "dir="
// then stays relative, to be taken from the directory as the system knows it, and never from the root.
TEST(OutputDirectories, ARelativeDirectoryStaysRelativeWhereTheWorkingDirectoryHasNoPath) {
  const fs::path before = fs::current_path();
  {
    const TempDirectory removed;
    fs::current_path(removed.path());
    fs::remove(removed.path());
    EXPECT_STREQ(resolveSnapshotDirectory("mirevantor-relative/s").c_str(), "mirevantor-relative/s/");
    EXPECT_STREQ(whyNoFileCanBeMadeIn(resolveSnapshotDirectory("mirevantor-relative/s")).c_str(),
                 "No such file or directory");
    fs::current_path(before);
  }
  EXPECT_FALSE(fs::exists("/mirevantor-relative"));
}

}  // namespace
