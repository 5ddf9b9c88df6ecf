/*
 * Tests how writeCallbackJar puts the embedded jar into the temporary directory, and when it
 * reuses, replaces or refuses what is already there. The fixture's write() runs it with tmpdir set
 * to a new directory for each test. myShared is the name expected first, made from the jar's
 * stamp. Inode numbers show whether a file was kept or replaced, since equal bytes cannot, and the
 * captured log shows which way was taken.
 */
#include "agent/SupportArchive.h"

#include <gmock/gmock.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/stat.h>

#include <csignal>

#include "support/BuildInfo.h"
#include "support/ForkedProcess.h"
#include "support/LogCapture.h"
#include "support/ScopedOptions.h"
#include "support/Texts.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;

class SupportArchive : public testing::Test {
 protected:
  fs::path write(const std::string& options = "") {
    // The options must stay in force during the call, so the object needs a name; a temporary
    // would end with its own statement.
    const ScopedOptions scoped(("tmpdir=" + myDirectory.path().string() + ',' + options).c_str());
    return writeCallbackJar().c_str();
  }

  // symlink_status does not follow links, so a link to a perfect copy does not count. The mode
  // must be 0644 exactly.
  bool isOurArchive(const fs::path& file) const {
    const fs::file_status status = fs::symlink_status(file);
    return fs::is_regular_file(status) && status.permissions() == fs::perms(0644) && contentsOf(file) == myBytes;
  }

  // The inode of the name itself, even if it is a dangling link; 0 if nothing is there.
  static ino_t lstatInode(const fs::path& file) {
    struct stat status {};
    return lstat(file.c_str(), &status) == 0 ? status.st_ino : 0;
  }

  ino_t inodeOfShared() const { return lstatInode(myShared); }

  const LogCapture myLog;
  const TempDirectory myDirectory;
  // Built from myDirectory, so it has to be declared after it.
  const fs::path myShared = myDirectory / ("zfx" + std::string(ourCallbackJar.stamp) + ".jar");
  const std::string myBytes{ourCallbackJar.bytes.begin(), ourCallbackJar.bytes.end()};
};

TEST_F(SupportArchive, IsWrittenOnceAndThenReused) {
  // Compared inside EXPECT_TRUE, so that a failure does not print the whole jar.
  EXPECT_TRUE(myBytes == contentsOf(build::JAVA_HALF));
  EXPECT_THAT(ourCallbackJar.stamp, testing::MatchesRegex("[0-9]{12}"));

  ASSERT_EQ(write(), myShared);
  EXPECT_TRUE(isOurArchive(myShared));
  const ino_t inode = inodeOfShared();
  EXPECT_EQ(write(), myShared);
  EXPECT_EQ(inodeOfShared(), inode);
  // Also shows that no temporary file was left behind.
  EXPECT_THAT(filesIn(myDirectory.path()), testing::ElementsAre(myShared));
  EXPECT_TRUE(holdsInOrder(myLog.text(), {"Jar file created: ", myShared, "Reusing existing jar file: ", myShared}));
}

TEST_F(SupportArchive, ADamagedFileIsReplacedButNotChangedUnderItsReaders) {
  std::string flipped = myBytes;
  flipped[flipped.size() / 2] ^= 1;
  // The flipped bit keeps the size, so only a comparison of the content finds it; the other two
  // differ by one byte in size.
  for (const std::string& damaged : {flipped, myBytes.substr(1), myBytes + 'x'}) {
    putFile(myShared, damaged);
    // Sets the mode explicitly, whatever the umask, so that the content is the only thing wrong.
    fs::permissions(myShared, fs::perms(0644));
    const TempDirectory reader;
    // The hard link stands for a JVM that has the file open. Writing into the old file would show
    // through it; putting a new file under the name does not.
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
  // The target has the right bytes, so only the link itself can be the reason to reject it.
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
  // Only root can give a file away.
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
    // The option skips the look at the content, yet the type, mode and owner must still count.
    EXPECT_EQ(write("_skip_callback_jar_verification"), myShared) << name;
    EXPECT_TRUE(isOurArchive(myShared) && inodeOfShared() != planted) << name;
  }
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(fs::exists(elsewhere / "victim"));
}

TEST_F(SupportArchive, APrivateFileServesWhenTheNameCannotBeTaken) {
  const fs::path own =
      myDirectory / ("zfx" + std::string(ourCallbackJar.stamp) + "-user" + std::to_string(geteuid()) + ".jar");
  // A file cannot be renamed over a directory, so the shared name is out of reach and the name
  // with the user's ID is next.
  fs::create_directory(myShared);
  EXPECT_EQ(write(), own);
  EXPECT_TRUE(isOurArchive(own));
  const ino_t inode = lstatInode(own);
  EXPECT_EQ(write(), own);
  EXPECT_EQ(lstatInode(own), inode);
  EXPECT_TRUE(holdsInOrder(myLog.text(), {"Jar file exists but is not a regular file: ", myShared,
                                          "Jar file created: ", own, "Reusing existing jar file: ", own}));

  // Taken as well: this JVM alone uses its file, and says so.
  fs::remove(own);
  fs::create_directory(own);
  const fs::path last = write();
  EXPECT_EQ(last.parent_path(), myDirectory.path());
  EXPECT_TRUE(isOurArchive(last));
  EXPECT_THAT(myLog.text(), testing::HasSubstr(" are taken; the jar file of this JVM stays under a name of its own"));
}

// A directory on the way that another user owns, or may write without the sticky bit, lets them replace the archive
// between its check and the JVM's open.
TEST_F(SupportArchive, OnlyADirectoryThatOthersCannotChangeIsUsed) {
  struct Case {
    std::string path;  // below the test's directory; "" is the test's directory itself
    int mode;
    bool isNobodys;
    std::string weakPoint;  // "" if the archive may lie there
    std::string weakness = {};
  };
  // The sticky bit keeps others from renaming or removing files that are not theirs, so 01777 is
  // accepted. It does not bind the directory's owner, so nobodys-sticky is refused. In the last
  // two cases the directory itself is fine and the one above it is the weak point.
  const std::vector<Case> cases = {
      {"", 0700, false, ""},
      {"readable", 0755, false, ""},
      {"sticky", 01777, false, ""},
      {"open", 0777, false, "open", "can be written by other users"},
      {"group", 0775, false, "group", "can be written by other users"},
      {"nobodys", 0755, true, "nobodys", "belongs to another user"},
      {"nobodys-sticky", 01777, true, "nobodys-sticky", "belongs to another user"},
      {"open-above/mine", 0700, false, "open-above", "can be written by other users"},
      {"nobodys-above/mine", 0700, false, "nobodys-above", "belongs to another user"},
  };
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a directory to another user";
  for (const char* above : {"open-above", "nobodys-above"}) {
    fs::create_directory(myDirectory / above);
    // Set separately, because the umask would take bits away from the mode at creation.
    fs::permissions(myDirectory / above, fs::perms(0777));
  }
  ASSERT_EQ(chown((myDirectory / "nobodys-above").c_str(), NOBODY, NOBODY), 0);
  // Closed to others again, so that ownership is the one weakness left.
  ASSERT_EQ(chmod((myDirectory / "nobodys-above").c_str(), 0755), 0);

  for (const Case& entry : cases) {
    const fs::path directory = entry.path.empty() ? myDirectory.path() : myDirectory / entry.path;
    fs::create_directories(directory);
    ASSERT_EQ(chown(directory.c_str(), entry.isNobodys ? NOBODY : 0, entry.isNobodys ? NOBODY : 0), 0);
    ASSERT_EQ(chmod(directory.c_str(), entry.mode), 0);
    // Once through the directory, once through a link to it: the link must not hide where the archive lies.
    const TempDirectory links;
    fs::create_directory_symlink(directory, links / "link");
    for (const fs::path& given : {directory, links / "link"}) {
      // Does not use write(), which would set tmpdir to the test's own directory.
      const ScopedOptions scoped(("tmpdir=" + given.string()).c_str());
      const fs::path path = writeCallbackJar().c_str();
      if (entry.weakPoint.empty()) {
        EXPECT_EQ(path, directory / myShared.filename()) << given;
        EXPECT_TRUE(isOurArchive(path)) << given;
      } else {
        EXPECT_EQ(path, "") << given;
        EXPECT_THAT(myLog.text(),
                    testing::HasSubstr("Cannot start: another user could replace the jar file in " +
                                       directory.string() + ", since " + (myDirectory / entry.weakPoint).string() +
                                       ' ' + entry.weakness + "; to set alternate location"))
            << given;
        EXPECT_FALSE(fs::exists(directory / myShared.filename())) << given;
      }
    }
  }
}

TEST_F(SupportArchive, ASuppliedJavaHalfIsTakenOnTrust) {
  // The path is returned although nothing exists there, and no jar is written.
  EXPECT_EQ(write("_agent_cp=/no/such/place"), "/no/such/place");
  EXPECT_TRUE(fs::is_empty(myDirectory.path()));
}

using SupportArchiveDeathTest = SupportArchive;

TEST_F(SupportArchiveDeathTest, AShortWriteFailsAndLeavesNothing) {
  // EXPECT_EXIT runs this in a child process, so the limit and the ignored signal do not affect
  // later tests.
  const auto writeToFullDisk = [&] {
    const rlimit limit{myBytes.size() - 1, myBytes.size() - 1};
    // By default this signal would kill the process at the limit. Ignored, it lets the write fail
    // with "File too large", which the archive code can report.
    std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    // Unlike exit, _exit runs no static destructors or exit handlers in the child.
    _exit(write().empty() && fs::is_empty(myDirectory.path()) ? 0 : 1);
  };
  EXPECT_EXIT(
      writeToFullDisk(), testing::ExitedWithCode(0),
      "Cannot start: failed to create jar file: " + myShared.string() + ": File too large; to set alternate location");
}

TEST_F(SupportArchive, AMutexThatIsNeverReleasedOnlyDelaysTheStart) {
  // In the machine's own namespace this would hold up every JVM that starts.
  if (unshare(CLONE_NEWIPC) != 0) GTEST_SKIP() << "no permission to make an IPC namespace";
  auto* owner = static_cast<int32_t*>(shmat(shmget(0x42341492, sizeof(int32_t), IPC_CREAT | 0666), nullptr, 0));
  // Forked after shmat, since a child inherits the segments that are attached at that moment. Its
  // process is alive, so the owner in the word is a real one.
  const ForkedProcess holder;  // with the word attached, as an agent has
  *owner = holder.pid();
  EXPECT_TRUE(isOurArchive(write()));
  // The word must still hold the holder's process ID: the start went ahead without taking the
  // mutex from its owner. The exchange also releases it.
  EXPECT_EQ(std::exchange(*owner, 0), holder.pid());
}

}  // namespace
