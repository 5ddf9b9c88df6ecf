// The support archive in temporary directories that other users of the machine share, as such a user attacks them.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <set>

#include "platform/FileDescriptor.h"
#include "support/BuildInfo.h"
#include "support/ForkedProcess.h"
#include "support/Jvm.h"
#include "support/OtherUser.h"
#include "support/Texts.h"

namespace {

namespace fs = std::filesystem;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

constexpr const char* PLANTED_MARKER = "the planted Java half runs";  // as makePlantedArchive prints it
constexpr uid_t NOBODY = 65534;
constexpr int ARCHIVE_MUTEX_KEY = 0x42341492;
constexpr int TABLE_MUTEX_KEY = 0x42341491;

// The key under which a user's agents keep the mutex of a base key: the words are each user's own.
int keyOfUser(int base, uid_t user) {
  return static_cast<int>(static_cast<unsigned>(base) + 16 * (static_cast<unsigned>(user) + 1));
}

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

// The archive that a JVM writes in a temporary directory of its own, under the shared name of this build.
fs::path writtenArchive(Jvm& jvm) {
  EXPECT_TRUE(jvm.agent().run("smoke.Hello"));
  const std::vector<fs::path> archives = filesIn(jvm.tempDirectory(), ".jar");
  return archives.size() == 1 ? archives[0] : "no archive";
}

// The Java half with a Core whose first use shows on standard output.
void makePlantedArchive(const fs::path& archive) {
  const TempDirectory classes;
  ASSERT_EQ(runCommand({{build::JDK / "bin/jar", "xf", build::JAVA_HALF}, {}, classes.path()}).exitCode, 0);
  putFile(classes / "Core.java", R"(package com.quorvex.runtime;
      class Core {
        static { System.out.println("the planted Java half runs"); }
        static boolean init(int a, int b, String c, String d, String e, String f, String g, int h, long i, int j,
                            int k, boolean l, String m) {
          return false;
        }
      })");
  ASSERT_EQ(runCommand({{build::JDK / "bin/javac", "-d", ".", "Core.java"}, {}, classes.path()}).exitCode, 0);
  fs::remove(classes / "Core.java");
  ASSERT_EQ(runCommand({{build::JDK / "bin/jar", "cf", archive, "-C", classes.path(), "."}}).exitCode, 0);
}

// A directory that the other user can enter, for the shared directories of a test.
class SharedDirectory : public testing::Test {
 protected:
  void SetUp() override { fs::permissions(myParent.path(), fs::perms(0755)); }

  fs::path makeDirectory(const std::string& name, int mode) const {
    const fs::path directory = myParent / name;
    fs::create_directory(directory);
    fs::permissions(directory, fs::perms(mode));
    return directory;
  }

  const TempDirectory myParent;
};

TEST_F(SharedDirectory, AnotherUsersJavaHalfNeverRuns) {
  REQUIRE_OTHER_USER(peer);
  Jvm first;
  const fs::path name = writtenArchive(first).filename();
  struct Case {
    const char* what;
    int mode;
    bool isThePeers;
  };
  for (const Case& kind : {Case{"writable by everyone", 0777, false}, Case{"the other user's", 0755, true}}) {
    const fs::path directory = makeDirectory(kind.isThePeers ? "peers" : "open", kind.mode);
    makePlantedArchive(directory / "planted.jar");
    changeOwner(directory / "planted.jar", peer.uid, peer.gid);
    if (kind.isThePeers) changeOwner(directory, peer.uid, peer.gid);

    Command swap{peer.launcher()};
    swap.arguments.insert(swap.arguments.end(), {testJdk() / "bin/java", "-XX:-UsePerfData", "-cp", build::PROGRAMS,
                                                 "agent.Swapper", directory / "planted.jar", directory / name});
    Process swapper(swap);
    ASSERT_TRUE(swapper.waitForOutput("ready")) << swapper.err();

    for (int run = 0; run < 3; run++) {
      Jvm jvm;
      EXPECT_TRUE(jvm.agent("tmpdir=" + directory.string()).run("smoke.Hello", {}, 8)) << kind.what;
      EXPECT_THAT(jvm.out(), Not(HasSubstr(PLANTED_MARKER))) << kind.what;
      EXPECT_THAT(jvm.err(),
                  HasSubstr("Cannot start: another user could replace the jar file in " + directory.string()))
          << kind.what;
    }
  }
}

// In a user namespace that an unprivileged user made, as build sandboxes do, the directories of the host's root (/ and
// /tmp) belong to a user who has no number there, and show as the kernel's overflow user.
TEST(UserNamespace, TheSystemsDirectoriesStillServe) {
  REQUIRE_OTHER_USER(peer);
  if (runCommand({{"unshare", "--user", "--map-root-user", "true"}}).exitCode != 0) {
    GTEST_SKIP() << "this kernel lets nobody make a user namespace";
  }
  Jvm jvm;
  runAs(peer, jvm);
  std::vector<std::string> launcher = peer.launcher();
  launcher.insert(launcher.end(), {"unshare", "--user", "--map-root-user", "--"});
  ASSERT_TRUE(jvm.launcher(launcher).agent().run("smoke.Hello"));
  EXPECT_THAT(jvm.log(), HasSubstr("Jar file created: " + jvm.tempDirectory().string()));
}

// Inside, the password database is the host's: the entry of root, or of the overflow user, is nobody's home here.
TEST(UserNamespace, TheHomeIsTheEnvironmentsOwn) {
  REQUIRE_OTHER_USER(peer);
  if (runCommand({{"unshare", "--user", "--map-root-user", "true"}}).exitCode != 0) {
    GTEST_SKIP() << "this kernel lets nobody make a user namespace";
  }
  for (const char* mapping : {"--map-root-user", "--map-current-user"}) {
    Jvm jvm;
    runAs(peer, jvm);
    std::vector<std::string> launcher = peer.launcher();
    launcher.insert(launcher.end(), {"unshare", "--user", mapping, "--"});
    ASSERT_TRUE(jvm.launcher(launcher).environment("QUORVEX_HOME", std::nullopt).agent().run("smoke.Hello")) << mapping;
    EXPECT_THAT(jvm.err(), Not(HasSubstr("Cannot create"))) << mapping;
    EXPECT_THAT(filesIn(jvm.settingsDirectory() / "log", ".log"), testing::SizeIs(1)) << mapping;
  }
}

// From inside, another user's directory shows as the overflow user's too, as / and /tmp do, and its owner may rename
// over any file in it, sticky bit or not.
TEST_F(SharedDirectory, InAUserNamespaceAnotherUsersJavaHalfNeverRuns) {
  REQUIRE_OTHER_USER(peer);
  if (runCommand({{"unshare", "--user", "--map-root-user", "true"}}).exitCode != 0) {
    GTEST_SKIP() << "this kernel lets nobody make a user namespace";
  }
  Jvm first;
  const fs::path name = writtenArchive(first).filename();
  const fs::path directory = makeDirectory("peers", 01777);
  makePlantedArchive(directory / "planted.jar");
  changeOwner(directory / "planted.jar", peer.uid, peer.gid);
  changeOwner(directory, peer.uid, peer.gid);

  Command swap{peer.launcher()};
  swap.arguments.insert(swap.arguments.end(), {testJdk() / "bin/java", "-XX:-UsePerfData", "-cp", build::PROGRAMS,
                                               "agent.Swapper", directory / "planted.jar", directory / name});
  Process swapper(swap);
  ASSERT_TRUE(swapper.waitForOutput("ready")) << swapper.err();

  // Where the namespace maps nobody, the JVM's own user is the overflow user too, and every directory looks like ours.
  const std::vector<std::string> launchers[] = {{"unshare", "--user", "--map-root-user", "--"},
                                                {"unshare", "--user", "--"}};
  for (const std::vector<std::string>& launcher : launchers) {
    const std::string what = testing::PrintToString(launcher);
    for (int run = 0; run < 3; run++) {
      Jvm jvm;
      jvm.launcher(launcher);
      EXPECT_TRUE(jvm.agent("tmpdir=" + directory.string()).run("smoke.Hello", {}, 8)) << what;
      EXPECT_THAT(jvm.out(), Not(HasSubstr(PLANTED_MARKER))) << what;
      // Where root is not mapped either, the first directory of root's on the way is the one that cannot be trusted.
      EXPECT_THAT(jvm.err(), AllOf(HasSubstr("Cannot start: another user could replace the jar file in " +
                                             directory.string() + ", since "),
                                   HasSubstr(" belongs to another user")))
          << what;
    }
  }
}

// Inside, the host's root's directories that others may not write, such as those above a project, cannot be told from
// another user's, whose links in them may lead anywhere: only the system's own directories serve on the way to the log.
TEST_F(SharedDirectory, InAUserNamespaceTheLogLiesBelowTheSystemsDirectoriesOnly) {
  REQUIRE_OTHER_USER(peer);
  if (runCommand({{"unshare", "--user", "--map-root-user", "true"}}).exitCode != 0) {
    GTEST_SKIP() << "this kernel lets nobody make a user namespace";
  }
  std::vector<std::string> launcher = peer.launcher();
  launcher.insert(launcher.end(), {"unshare", "--user", "--map-root-user", "--"});
  const fs::path project = makeDirectory("project", 0755);
  changeOwner(project, peer.uid, peer.gid);
  Jvm below;
  runAs(peer, below);
  ASSERT_TRUE(below.launcher(launcher).agent("logdir=" + (project / "logs").string()).run("smoke.Hello"));
  EXPECT_THAT(below.err(), HasSubstr("Cannot create log file: " + (project / "logs").string() +
                                     ": another user could replace a level of it, since " + myParent.path().string() +
                                     " belongs to another user\n"));
  EXPECT_FALSE(fs::exists(project / "logs"));

  // The JVM's own directories lie right below /tmp.
  Jvm jvm;
  runAs(peer, jvm);
  const fs::path logs = jvm.workDirectory() / "logs";
  ASSERT_TRUE(jvm.launcher(launcher).agent("logdir=" + logs.string()).run("smoke.Hello"));
  EXPECT_THAT(jvm.err(), Not(HasSubstr("Cannot create")));
  EXPECT_THAT(filesIn(logs, ".log"), testing::SizeIs(1));
}

// From inside, a directory of another user's that others may not write looks like root's, and its owner may point
// the links in it anywhere.
TEST_F(SharedDirectory, InAUserNamespaceAnotherUsersLinksSteerNoSnapshots) {
  REQUIRE_OTHER_USER(peer);
  if (runCommand({{"unshare", "--user", "--map-root-user", "true"}}).exitCode != 0) {
    GTEST_SKIP() << "this kernel lets nobody make a user namespace";
  }
  changeOwner(myParent.path(), peer.uid, peer.gid);  // as a home directory of the JVM's user would be
  const fs::path own = makeDirectory("own", 0755);
  changeOwner(own, peer.uid, peer.gid);
  const fs::path theirs = makeDirectory("theirs", 0755);
  fs::create_directory_symlink(own, theirs / "snapshots");
  changeOwner(theirs / "snapshots", NOBODY, NOBODY);
  changeOwner(theirs, NOBODY, NOBODY);
  std::vector<std::string> launcher = peer.launcher();
  launcher.insert(launcher.end(), {"unshare", "--user", "--map-root-user", "--"});
  const fs::path directory = theirs / "snapshots";
  Jvm jvm;
  runAs(peer, jvm);
  ASSERT_TRUE(jvm.launcher(launcher)
                  .agent("sampling,onexit=snapshot,snapshot_name_format=s,dir=" + directory.string())
                  .run("smoke.Hello"));
  EXPECT_THAT(jvm.log(), HasSubstr("cannot create " + (directory / "s.snapshot").string() +
                                   ": another user could replace a level of it, since " + theirs.string() +
                                   " belongs to another user"));
  EXPECT_THAT(filesIn(own), testing::IsEmpty());
}

TEST_F(SharedDirectory, EachUserHasOnePrivateArchiveWhenTheSharedOneIsAnotherUsers) {
  REQUIRE_OTHER_USER(peer);
  const fs::path directory = makeDirectory("sticky", 01777);
  Jvm first;
  const fs::path written = writtenArchive(first);
  const fs::path name = written.filename();
  fs::copy_file(written, directory / name);
  changeOwner(directory / name, NOBODY, NOBODY);

  std::vector<std::string> logs;
  for (int start = 0; start < 3; start++) {
    Jvm jvm;
    ASSERT_TRUE(runAs(peer, jvm).agent("tmpdir=" + directory.string()).run("smoke.Hello"));
    EXPECT_EQ(jvm.out(), "Hello\n");
    logs.push_back(jvm.log());
  }

  std::vector<fs::path> archives = filesIn(directory, ".jar");
  std::erase(archives, directory / name);
  ASSERT_EQ(archives.size(), 1u) << testing::PrintToString(archives);
  const fs::path own = archives[0];
  struct stat status {};
  ASSERT_EQ(lstat(own.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, peer.uid);
  EXPECT_TRUE(contentsOf(own) == contentsOf(directory / name));
  for (size_t start = 0; start < logs.size(); start++) {
    const std::string& log = logs[start];
    EXPECT_THAT(log, Not(HasSubstr("wrong size or content"))) << start;
    EXPECT_TRUE(holdsInOrder(log, {"Jar file exists but belongs to another user: " + (directory / name).string(),
                                   (start == 0 ? "Jar file created: " : "Reusing existing jar file: ") + own.string()}))
        << start << '\n'
        << log;
  }
}

// Another user may hold the user's own name as well, and in a user namespace that maps nobody every user's own name is
// the overflow user's. A JVM then writes a file of its own, which must not outlive it.
TEST_F(SharedDirectory, AJvmThatFindsBothNamesTakenLeavesNoArchiveBehind) {
  REQUIRE_OTHER_USER(peer);
  const fs::path directory = makeDirectory("sticky", 01777);
  Jvm first;
  const fs::path written = writtenArchive(first);
  const std::vector<fs::path> taken = {directory / written.filename(), directory / (written.stem().string() + "-user" +
                                                                                    std::to_string(peer.uid) + ".jar")};
  for (const fs::path& name : taken) {
    fs::copy_file(written, name);
    changeOwner(name, NOBODY, NOBODY);
  }
  for (int start = 0; start < 2; start++) {
    Jvm jvm;
    ASSERT_TRUE(runAs(peer, jvm).agent("tmpdir=" + directory.string()).run("smoke.Hello"));
    EXPECT_EQ(jvm.out(), "Hello\n");
    EXPECT_THAT(jvm.log(), HasSubstr("the jar file of this JVM stays under a name of its own")) << start;
    EXPECT_THAT(filesIn(directory, ".jar"), testing::UnorderedElementsAreArray(taken)) << start;
  }
}

// Build sandboxes make a user namespace with --map-root-user and share the host's /tmp and System V segments: every
// user who makes one is root inside, while what they create is still their host user's. A fresh /tmp and an IPC
// namespace of the test's own stand in for the host's.
class SharedTmp : public testing::Test {
 protected:
  void SetUp() override {
    if (unshare(CLONE_NEWNS | CLONE_NEWIPC) != 0) GTEST_SKIP() << "no permission to make mount and IPC namespaces";
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    // Opened before the fresh /tmp hides them, and bound where they were.
    std::vector<std::pair<fs::path, FileDescriptor>> kept;
    for (const fs::path& top : topsUnderTmp()) {
      kept.emplace_back(top, FileDescriptor(open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)));
      ASSERT_TRUE(kept.back().second.isOpen()) << top << ": " << std::strerror(errno);
    }
    ASSERT_EQ(mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777"), 0);
    for (const auto& [top, directory] : kept) {
      fs::create_directory(top);
      const std::string source = "/proc/self/fd/" + std::to_string(directory.get());
      ASSERT_EQ(mount(source.c_str(), top.c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0)
          << top << ": " << std::strerror(errno);
    }
  }

  // The entries of /tmp that hold the build, its sources or the JDK, as in a checkout cloned there.
  static std::set<fs::path> topsUnderTmp() {
    std::set<fs::path> tops;
    for (const fs::path& used : {build::SOURCE_DIRECTORY, build::AGENT, build::TEST_AGENT, build::JAVA_HALF,
                                 build::PROGRAMS, build::NATIVE_DIRECTORY, build::JDK, testJdk()}) {
      const fs::path inTmp = fs::weakly_canonical(used).lexically_relative(fs::canonical("/tmp"));
      if (!inTmp.empty() && *inTmp.begin() != "." && *inTmp.begin() != "..") tops.insert("/tmp" / *inTmp.begin());
    }
    return tops;
  }

  // The archives in /tmp itself, by name.
  static std::vector<std::string> archives() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator("/tmp")) {
      if (entry.path().extension() == ".jar") names.push_back(entry.path().filename());
    }
    std::ranges::sort(names);
    return names;
  }
};

// The host's root holds the shared name and its own one, which every user is inside a namespace of theirs: each start
// there must still find a name that serves it.
TEST_F(SharedTmp, InAUserNamespaceEachUserReusesAnArchiveOfTheirOwnAndAMutexOfTheirOwn) {
  REQUIRE_OTHER_USER(peer);
  if (runCommand({{"unshare", "--user", "--map-root-user", "true"}}).exitCode != 0) {
    GTEST_SKIP() << "this kernel lets nobody make a user namespace";
  }
  Jvm root;
  ASSERT_TRUE(root.agent("tmpdir=/tmp").run("smoke.Hello"));
  ASSERT_EQ(archives().size(), 1u);
  const fs::path shared = fs::path("/tmp") / archives()[0];
  const std::string stem = shared.stem();
  fs::copy_file(shared, "/tmp/" + stem + "-user0.jar");

  std::vector<std::string> launcher = peer.launcher();
  launcher.insert(launcher.end(), {"unshare", "--user", "--map-root-user", "--"});
  const std::string own = stem + "-user" + std::to_string(peer.uid) + ".jar";
  for (int start = 0; start < 3; start++) {
    Jvm jvm;
    runAs(peer, jvm);
    ASSERT_TRUE(jvm.launcher(launcher).agent("tmpdir=/tmp").run("smoke.Hello")) << start;
    EXPECT_THAT(archives(), testing::ElementsAre(stem + "-user0.jar", own, shared.filename())) << start << '\n'
                                                                                               << jvm.log();
    EXPECT_THAT(jvm.log(),
                HasSubstr((start == 0 ? "Jar file created: /tmp/" : "Reusing existing jar file: /tmp/") + own))
        << start;
    EXPECT_THAT(jvm.err(), Not(HasSubstr("cannot attach the mutex"))) << start;
  }
}

// Where the log and snapshot directories are still missing, whoever can write the directory above may put a link at
// their names, to a directory of their choice.
TEST_F(SharedDirectory, TheLogAndTheSnapshotsNeverFollowAnotherUsersLinkToTheirDirectory) {
  REQUIRE_OTHER_USER(peer);
  const fs::path shared = makeDirectory("sticky", 01777);
  const fs::path theirs = makeDirectory("theirs", 0777);
  changeOwner(theirs, peer.uid, peer.gid);
  for (const char* name : {"logs", "snapshots"}) {
    fs::create_symlink(theirs, shared / name);
    changeOwner(shared / name, peer.uid, peer.gid);
  }

  Jvm logging;
  ASSERT_TRUE(logging.agent("logdir=" + (shared / "logs").string()).run("smoke.Hello"));
  EXPECT_THAT(logging.err(), HasSubstr("Cannot create log file: " + (shared / "logs").string() +
                                       ": a link of another user's lies on the way\n"));
  EXPECT_THAT(logging.err(), Not(HasSubstr("Cannot create the log file"))) << "told twice";
  Jvm capturing;
  ASSERT_TRUE(capturing.agent("sampling,onexit=snapshot,snapshot_name_format=s,dir=" + (shared / "snapshots").string())
                  .run("smoke.Hello"));
  EXPECT_THAT(capturing.log(), HasSubstr("cannot create " + (shared / "snapshots/s.snapshot").string() +
                                         ": a link of another user's lies on the way"));
  // At the start already, as for any directory that takes no snapshot.
  EXPECT_THAT(capturing.err(), HasSubstr("Cannot write snapshots into " + (shared / "snapshots/").string() +
                                         ": a link of another user's lies on the way. "));
  EXPECT_THAT(filesIn(theirs), testing::IsEmpty());
}

// A program that names the path of its snapshot names a directory as the options do, and may find another user's link
// at a level still to be made in a sticky directory: the snapshot, readable by all once it has its name, would be
// theirs to read, and to keep.
TEST_F(SharedDirectory, ACaptureToAPathNeverFollowsAnotherUsersLinkToTheirDirectory) {
  REQUIRE_OTHER_USER(peer);
  const fs::path shared = makeDirectory("sticky", 01777);
  const fs::path theirs = makeDirectory("theirs", 0777);
  changeOwner(theirs, peer.uid, peer.gid);
  fs::create_directory_symlink(theirs, shared / "snapshots");
  changeOwner(shared / "snapshots", peer.uid, peer.gid);
  const fs::path path = shared / "snapshots/t.snapshot";
  Jvm jvm;
  ASSERT_TRUE(jvm.agent().run("snapshots.CaptureTo", {path}));
  EXPECT_EQ(jvm.out(), "Cannot open file to write snapshot: " + (shared / "snapshots/").string() +
                           ": a link of another user's lies on the way\n")
      << "captured through the link";
  EXPECT_THAT(filesIn(theirs), testing::IsEmpty());
}

// A link of the user's own may lead on through a link of somebody else's, which they may point elsewhere at any time
// after the agent has looked: the log and the snapshots would follow it, wherever it points when they are opened.
TEST_F(SharedDirectory, TheLogAndTheSnapshotsNeverFollowAnotherUsersLinkThatALinkOfTheUsersLeadsTo) {
  REQUIRE_OTHER_USER(peer);
  const fs::path shared = makeDirectory("sticky", 01777);
  const fs::path good = makeDirectory("good", 0755);
  const fs::path own = makeDirectory("own", 0755);
  fs::create_directory_symlink(good, shared / "flipping");
  changeOwner(shared / "flipping", peer.uid, peer.gid);
  struct Case {
    const char* what;
    fs::path target;
  };
  for (const Case& kind : {Case{"absolute", shared / "flipping"}, Case{"relative", "../sticky/flipping"},
                           Case{"through another of the user's", own / "absolute"}}) {
    fs::create_directory_symlink(kind.target, own / kind.what);
    const fs::path directory = own / kind.what / "new";
    Jvm logging;
    ASSERT_TRUE(logging.agent("logdir=" + directory.string()).run("smoke.Hello")) << kind.what;
    EXPECT_THAT(logging.err(), HasSubstr("Cannot create log file: " + directory.string() +
                                         ": a link of another user's lies on the way\n"))
        << kind.what;
    Jvm capturing;
    ASSERT_TRUE(
        capturing.agent("sampling,onexit=snapshot,snapshot_name_format=s,dir=" + directory.string()).run("smoke.Hello"))
        << kind.what;
    EXPECT_THAT(capturing.log(), HasSubstr("cannot create " + (directory / "s.snapshot").string() +
                                           ": a link of another user's lies on the way\n"))
        << kind.what;
    EXPECT_THAT(filesIn(good), testing::IsEmpty()) << kind.what;
  }
}

// The owner of a directory on the way, or anybody where others may write it without the sticky bit, can put a link
// to a directory of theirs in place of a level at any time after the agent checked it: the log and the snapshots
// are then written there. Such a way is refused, also where a link of the user's own leads through it.
TEST_F(SharedDirectory, TheLogAndTheSnapshotsAreNeverWrittenWhereAnotherUserCanReplaceALevel) {
  REQUIRE_OTHER_USER(peer);
  const fs::path peers = makeDirectory("peers", 01777);
  changeOwner(peers, peer.uid, peer.gid);
  const fs::path open = makeDirectory("open", 0777);
  const fs::path own = makeDirectory("own", 0755);
  fs::create_directory(peers / "kept");
  fs::create_directory_symlink(peers / "kept", own / "link");
  struct Case {
    const char* what;
    fs::path directory;
    fs::path weakPoint;
    const char* weakness;
  };
  for (const Case& kind :
       {Case{"below another user's directory", peers / "new", peers, "belongs to another user"},
        Case{"two levels below it", peers / "new/deeper", peers, "belongs to another user"},
        Case{"below one that anybody can write", open / "new", open, "can be written by other users"},
        Case{"through a link of the user's own", own / "link/new", peers, "belongs to another user"}}) {
    const std::string refusal =
        "another user could replace a level of it, since " + kind.weakPoint.string() + ' ' + kind.weakness;
    Jvm logging;
    ASSERT_TRUE(logging.agent("logdir=" + kind.directory.string()).run("smoke.Hello")) << kind.what;
    EXPECT_THAT(logging.err(), HasSubstr("Cannot create log file: " + kind.directory.string() + ": " + refusal + '\n'))
        << kind.what;
    Jvm capturing;
    ASSERT_TRUE(capturing.agent("sampling,onexit=snapshot,snapshot_name_format=s,dir=" + kind.directory.string())
                    .run("smoke.Hello"))
        << kind.what;
    EXPECT_THAT(capturing.log(),
                HasSubstr("cannot create " + (kind.directory / "s.snapshot").string() + ": " + refusal))
        << kind.what;
    EXPECT_FALSE(fs::exists(kind.directory)) << kind.what;
  }

  // A sticky directory of root's, as /tmp is, keeps the levels that the agent makes there to the user.
  const fs::path sticky = makeDirectory("sticky", 01777);
  Jvm jvm;
  ASSERT_TRUE(jvm.agent("logdir=" + (sticky / "logs").string()).run("smoke.Hello"));
  EXPECT_THAT(filesIn(sticky / "logs", ".log"), testing::SizeIs(1));
}

// The mutexes of the archive and of the marker table, in an IPC namespace of this test's own.
class ArchiveMutex : public testing::Test {
 protected:
  void SetUp() override {
    if (unshare(CLONE_NEWIPC) != 0) GTEST_SKIP() << "no permission to make an IPC namespace";
  }

  // Made by root, and given to `owner`.
  static int32_t* segment(int key, int mode, uid_t owner = 0) {
    const int id = shmget(key, sizeof(int32_t), IPC_CREAT | mode);
    EXPECT_GE(id, 0);
    struct shmid_ds status {};
    EXPECT_EQ(shmctl(id, IPC_STAT, &status), 0);
    status.shm_perm.uid = owner;
    EXPECT_EQ(shmctl(id, IPC_SET, &status), 0);
    return static_cast<int32_t*>(shmat(id, nullptr, 0));
  }

  static int countOf(const std::string& text, const std::string& pattern) {
    const std::regex regex(pattern);
    return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), regex), {}));
  }
};

TEST_F(ArchiveMutex, AWaitIsLoggedOnce) {
  int32_t* word = segment(keyOfUser(ARCHIVE_MUTEX_KEY, geteuid()), 0600);
  const ForkedProcess holder;  // with the word attached, as an agent of this user has, and never letting go
  *word = holder.pid();
  Jvm jvm;
  ASSERT_TRUE(jvm.agent().run("smoke.Hello"));
  EXPECT_EQ(countOf(jvm.log(), "Waiting .*mutex of the jar file"), 1) << jvm.log();
  EXPECT_EQ(countOf(jvm.log(), "mutex of the jar file .*going on without it"), 1) << jvm.log();
  EXPECT_THAT(jvm.log(), HasSubstr("Jar file created: "));
}

// A start waits neither for init nor for a process of another user, even one that has the words attached; the words
// are left as they are, so that each start meets them.
TEST_F(ArchiveMutex, NoStartWaitsForAHolderThatCannotBeAnAgentOfItsUser) {
  std::string why;
  const std::optional<OtherUser> peer = otherUser(why);
  if (!peer) GTEST_SKIP() << "cannot act as another user: " << why;
  const auto wordsOf = [](uid_t user) {
    return std::vector<int32_t*>{segment(keyOfUser(ARCHIVE_MUTEX_KEY, user), 0600, user),
                                 segment(keyOfUser(TABLE_MUTEX_KEY, user), 0600, user)};
  };
  const std::vector<int32_t*> roots = wordsOf(0);
  const std::vector<int32_t*> peers = wordsOf(peer->uid);
  const ForkedProcess peersProcess(peer);
  struct Case {
    const char* what;
    int32_t holder;
    bool runsAsPeer;
  };
  for (const Case& kind : {Case{"init, for root", 1, false}, Case{"init, for another user", 1, true},
                           Case{"another user's process with the words", peersProcess.pid(), false}}) {
    for (int32_t* word : kind.runsAsPeer ? peers : roots) *word = kind.holder;
    Jvm jvm;
    if (kind.runsAsPeer) runAs(*peer, jvm);
    ASSERT_TRUE(jvm.agent().run("smoke.Hello")) << kind.what;
    EXPECT_THAT(jvm.log(), AllOf(Not(HasSubstr("Waiting for process")), Not(HasSubstr("not released")),
                                 Not(HasSubstr("going on without")), HasSubstr("Jar file created: ")))
        << kind.what;
  }
}

// Every JVM with the agent keeps the words attached while it runs, so it looks like a holder to the next start. Another
// user who writes its pid into the words must not make every later start of its user wait.
TEST_F(ArchiveMutex, AnotherUserCannotNameARunningAgentAsTheHolder) {
  REQUIRE_OTHER_USER(peer);
  Jvm running;
  Process& idle = running.agent().start("discovery.Idle");
  ASSERT_TRUE(idle.waitForOutput("ready")) << running.err();

  // As the other user: every segment that they can write gets the pid.
  const pid_t writer = fork();
  if (writer == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(peer.gid) != 0 || setuid(peer.uid) != 0) _exit(2);
    std::ifstream segments("/proc/sysvipc/shm");
    std::string line;
    std::getline(segments, line);
    int written = 0;
    for (long long key, id; segments >> key >> id && std::getline(segments, line);) {
      void* address = shmat(static_cast<int>(id), nullptr, 0);
      if (address == reinterpret_cast<void*>(-1)) continue;
      *static_cast<int32_t*>(address) = idle.pid();
      written++;
    }
    _exit(written > 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2);

  Jvm jvm;
  ASSERT_TRUE(jvm.agent().run("smoke.Hello"));
  EXPECT_THAT(jvm.log(), AllOf(Not(HasSubstr("Waiting for process")), Not(HasSubstr("not released")),
                               HasSubstr("Jar file created: ")));
  EXPECT_TRUE(running.finish());
}

TEST_F(ArchiveMutex, LostExclusionIsLoggedOnce) {
  REQUIRE_OTHER_USER(peer);
  segment(keyOfUser(ARCHIVE_MUTEX_KEY, peer.uid), 0600);
  segment(keyOfUser(TABLE_MUTEX_KEY, peer.uid), 0600);
  Jvm jvm;
  ASSERT_TRUE(runAs(peer, jvm).agent().run("smoke.Hello"));
  for (const char* which : {"jar file", "marker table"}) {
    EXPECT_EQ(countOf(jvm.log(), std::string("cannot attach the mutex of the ") + which + ".*without exclusion"), 1)
        << which << '\n'
        << jvm.log();
  }
  // The user hears of it, and learns whom to ask: a segment lives until its maker or root removes it.
  EXPECT_EQ(countOf(jvm.err(),
                    "warning: cannot attach the mutex of the .*: Permission denied, made by root \\(uid 0\\); "
                    "going on without exclusion from other processes\n"),
            1)
      << jvm.err();
}

// Inside a user namespace the kernel shows the maker of a segment whom the namespace does not map as the overflow user,
// which is not the user "nobody" of the password database. Root makes the segments under the keys of both the
// namespace's root and its host user.
TEST_F(ArchiveMutex, InAUserNamespaceAMakerWhoHasNoNumberThereIsNotNamed) {
  REQUIRE_OTHER_USER(peer);
  if (runCommand({{"unshare", "--user", "--map-root-user", "true"}}).exitCode != 0) {
    GTEST_SKIP() << "this kernel lets nobody make a user namespace";
  }
  for (const uid_t user : {uid_t{0}, peer.uid}) {
    for (const int base : {ARCHIVE_MUTEX_KEY, TABLE_MUTEX_KEY}) segment(keyOfUser(base, user), 0600);
  }
  std::vector<std::string> launcher = peer.launcher();
  launcher.insert(launcher.end(), {"unshare", "--user", "--map-root-user", "--"});
  Jvm jvm;
  ASSERT_TRUE(runAs(peer, jvm).launcher(launcher).agent().run("smoke.Hello"));
  EXPECT_EQ(countOf(jvm.err(),
                    "warning: cannot attach the mutex of the jar file \\(shared memory 0x[0-9a-f]+\\): Permission "
                    "denied, made by a user who has no number in this user namespace; going on without exclusion from "
                    "other processes\n"),
            1)
      << jvm.err();
  EXPECT_THAT(jvm.log(), Not(HasSubstr("nobody"))) << jvm.log();
}

// A segment too small for the word is refused before its mode is looked at.
TEST_F(ArchiveMutex, ASegmentTooSmallNamesItsMaker) {
  REQUIRE_OTHER_USER(peer);
  const int id = shmget(keyOfUser(ARCHIVE_MUTEX_KEY, peer.uid), 1, IPC_CREAT | 0644);
  ASSERT_GE(id, 0);
  Jvm jvm;
  ASSERT_TRUE(runAs(peer, jvm).agent().run("smoke.Hello"));
  EXPECT_THAT(jvm.err(), HasSubstr("cannot attach the mutex of the jar file (shared memory "));
  EXPECT_THAT(jvm.err(), HasSubstr("): Invalid argument, made by root (uid 0); going on without exclusion"));
}

}  // namespace
