#include "agent/SupportArchive.h"

#include <gmock/gmock.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/stat.h>

#include <csignal>

#include "support/BuildInfo.h"
#include "support/LogCapture.h"
#include "support/ScopedOptions.h"
#include "support/Texts.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;

class SupportArchive : public testing::Test {
 protected:
  fs::path write(const std::string& options = "") {
    const ScopedOptions scoped(("tmpdir=" + myDirectory.path().string() + ',' + options).c_str());
    return writeCallbackJar().c_str();
  }

  bool isOurArchive(const fs::path& file) const {
    const fs::file_status status = fs::symlink_status(file);
    return fs::is_regular_file(status) && status.permissions() == fs::perms(0644) && contentsOf(file) == myBytes;
  }

  ino_t inodeOfShared() const {
    struct stat status {};
    return lstat(myShared.c_str(), &status) == 0 ? status.st_ino : 0;
  }

  const LogCapture myLog;
  const TempDirectory myDirectory;
  const fs::path myShared = myDirectory / ("zfx" + std::string(ourCallbackJar.stamp) + ".jar");
  const std::string myBytes{ourCallbackJar.bytes.begin(), ourCallbackJar.bytes.end()};
};

TEST_F(SupportArchive, IsWrittenOnceAndThenReused) {
  EXPECT_TRUE(myBytes == contentsOf(build::JAVA_HALF));
  EXPECT_THAT(ourCallbackJar.stamp, testing::MatchesRegex("[0-9]{12}"));

  ASSERT_EQ(write(), myShared);
  EXPECT_TRUE(isOurArchive(myShared));
  const ino_t inode = inodeOfShared();
  EXPECT_EQ(write(), myShared);
  EXPECT_EQ(inodeOfShared(), inode);
  EXPECT_THAT(filesIn(myDirectory.path()), testing::ElementsAre(myShared));
  EXPECT_TRUE(holdsInOrder(myLog.text(), {"Jar file created: ", myShared, "Reusing existing jar file: ", myShared}));
}

TEST_F(SupportArchive, ADamagedFileIsReplacedButNotChangedUnderItsReaders) {
  std::string flipped = myBytes;
  flipped[flipped.size() / 2] ^= 1;
  for (const std::string& damaged : {flipped, myBytes.substr(1), myBytes + 'x'}) {
    putFile(myShared, damaged);
    fs::permissions(myShared, fs::perms(0644));
    const TempDirectory reader;
    fs::create_hard_link(myShared, reader / "open");

    EXPECT_EQ(write("_skip_callback_jar_verification"), myShared);
    EXPECT_TRUE(contentsOf(myShared) == damaged);
    EXPECT_EQ(write(), myShared);
    EXPECT_TRUE(isOurArchive(myShared));
    EXPECT_TRUE(contentsOf(reader / "open") == damaged);
  }
  EXPECT_TRUE(holdsInOrder(myLog.text(), {"using provided jar file: ", "wrong size or content: ", "created: "}));
}

TEST_F(SupportArchive, WhatOthersCouldChangeIsNeverUsed) {
  const TempDirectory elsewhere;
  putFile(elsewhere / "target", myBytes);
  const auto plantCopy = [&](int mode) {
    putFile(myShared, myBytes);
    fs::permissions(myShared, fs::perms(mode));
  };
  std::map<std::string, std::function<void()>> traps = {
      {"link", [&] { fs::create_symlink(elsewhere / "target", myShared); }},
      {"dangling link", [&] { fs::create_symlink(elsewhere / "victim", myShared); }},
      {"FIFO", [&] { mkfifo(myShared.c_str(), 0644); }},
      {"group-writable", [&] { plantCopy(0664); }},
      {"world-writable", [&] { plantCopy(0646); }},
  };
  if (geteuid() == 0) {
    traps["another user's"] = [&] {
      plantCopy(0644);
      ASSERT_EQ(chown(myShared.c_str(), NOBODY, NOBODY), 0);
    };
  }
  for (const auto& [name, plant] : traps) {
    fs::remove(myShared);
    plant();
    const ino_t planted = inodeOfShared();
    EXPECT_EQ(write("_skip_callback_jar_verification"), myShared) << name;
    EXPECT_TRUE(isOurArchive(myShared) && inodeOfShared() != planted) << name;
  }
  EXPECT_FALSE(fs::exists(elsewhere / "victim"));
}

TEST_F(SupportArchive, APrivateFileServesWhenTheNameCannotBeTaken) {
  fs::create_directory(myShared);
  const fs::path path = write();
  EXPECT_EQ(path.parent_path(), myDirectory.path());
  EXPECT_TRUE(isOurArchive(path));
}

TEST_F(SupportArchive, ASuppliedJavaHalfIsTakenOnTrust) {
  EXPECT_EQ(write("_agent_cp=/no/such/place"), "/no/such/place");
  EXPECT_TRUE(fs::is_empty(myDirectory.path()));
}

using SupportArchiveDeathTest = SupportArchive;

TEST_F(SupportArchiveDeathTest, AShortWriteFailsAndLeavesNothing) {
  const auto writeToFullDisk = [&] {
    const rlimit limit{myBytes.size() - 1, myBytes.size() - 1};
    std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(write().empty() && fs::is_empty(myDirectory.path()) ? 0 : 1);
  };
  EXPECT_EXIT(writeToFullDisk(), testing::ExitedWithCode(0),
              "Cannot start: failed to create jar file: " + myShared.string() + "; to set alternate location");
}

TEST_F(SupportArchive, AMutexThatIsNeverReleasedOnlyDelaysTheStart) {
  // In the machine's own namespace this would hold up every JVM that starts.
  if (unshare(CLONE_NEWIPC) != 0) GTEST_SKIP() << "no permission to make an IPC namespace";
  auto* owner = static_cast<int32_t*>(shmat(shmget(0x42341492, sizeof(int32_t), IPC_CREAT | 0666), nullptr, 0));
  *owner = 1;
  EXPECT_TRUE(isOurArchive(write()));
  EXPECT_EQ(std::exchange(*owner, 0), 1);
}

}  // namespace
