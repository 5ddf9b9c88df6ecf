// The support archive and its mutex, as other users of the machine meet them.

#include <gmock/gmock.h>
#include <sched.h>
#include <sys/shm.h>
#include <sys/stat.h>

#include <regex>

#include "support/Jvm.h"
#include "support/OtherUser.h"
#include "support/Texts.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

constexpr int ARCHIVE_MUTEX_KEY = 0x42341492;
constexpr int TABLE_MUTEX_KEY = 0x42341491;

void changeOwner(const fs::path& path, uid_t uid, gid_t gid) {
  ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
}

void giveTo(const OtherUser& user, const fs::path& tree) {
  changeOwner(tree, user.uid, user.gid);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree)) {
    changeOwner(entry.path(), user.uid, user.gid);
  }
}

// Runs the JVM as the user, in directories that the user owns.
Jvm& runAs(const OtherUser& user, Jvm& jvm) {
  giveTo(user, jvm.homeDirectory().parent_path());
  return jvm.launcher(user.launcher());
}

// The mutexes of the archive and of the marker table, in an IPC namespace of this test's own.
class ArchiveMutex : public testing::Test {
 protected:
  void SetUp() override {
    if (unshare(CLONE_NEWIPC) != 0) GTEST_SKIP() << "no permission to make an IPC namespace";
  }

  static int32_t* segment(int key, int mode) {
    const int id = shmget(key, sizeof(int32_t), IPC_CREAT | mode);
    EXPECT_GE(id, 0);
    return static_cast<int32_t*>(shmat(id, nullptr, 0));
  }

  static int countOf(const std::string& text, const std::string& pattern) {
    const std::regex regex(pattern);
    return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), regex), {}));
  }
};

TEST_F(ArchiveMutex, AWaitIsLoggedOnce) {
  *segment(ARCHIVE_MUTEX_KEY, 0666) = 1;  // init never lets go
  Jvm jvm;
  ASSERT_TRUE(jvm.agent().run("smoke.Hello"));
  EXPECT_EQ(countOf(jvm.log(), "Waiting .*mutex of the jar file"), 1) << jvm.log();
  EXPECT_EQ(countOf(jvm.log(), "mutex of the jar file .*going on without it"), 1) << jvm.log();
  EXPECT_THAT(jvm.log(), HasSubstr("Jar file created: "));
}

TEST_F(ArchiveMutex, LostExclusionIsLoggedOnce) {
  REQUIRE_OTHER_USER(peer);
  segment(ARCHIVE_MUTEX_KEY, 0600);
  segment(TABLE_MUTEX_KEY, 0600);
  Jvm jvm;
  ASSERT_TRUE(runAs(peer, jvm).agent().run("smoke.Hello"));
  for (const char* which : {"jar file", "marker table"}) {
    EXPECT_EQ(countOf(jvm.log(), std::string("cannot attach the mutex of the ") + which + ".*without exclusion"), 1)
        << which << '\n'
        << jvm.log();
  }
}

}  // namespace
