#include "options/OutputDirectories.h"

#include <filesystem>

#include "options/StartupFixture.h"
#include "support/Files.h"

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
  };
  for (const auto& [directory, reason] : cases) {
    EXPECT_STREQ(whyNoFileCanBeMadeIn(directory.c_str()).c_str(), reason) << directory;
  }
  EXPECT_TRUE(fs::is_directory(root / "new/and/deep"));
}

TEST(OutputDirectories, SnapshotsGoIntoTheSettingsDirectoryOrWhereDirSays) {
  const std::string here = fs::current_path();
  EXPECT_STREQ(resolveSnapshotDirectory("/var/s").c_str(), "/var/s/");
  EXPECT_EQ(resolveSnapshotDirectory("out/s/").c_str(), here + "/out/s/");
  EXPECT_THAT(resolveSnapshotDirectory("").c_str(), testing::EndsWith("/.mirevantor/snapshots/"));
}

}  // namespace
