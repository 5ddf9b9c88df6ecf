// The files around a capture: what someone who can write the snapshot directory puts there meanwhile, and what a JVM
// that dies during a capture leaves behind.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>

#include "jvm/RequestedJvm.h"
#include "support/Jvm.h"
#include "support/LeaseHolder.h"
#include "support/OtherUser.h"
#include "support/Snapshot.h"
#include "support/Texts.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

mode_t umaskOfThisProcess() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// The names of snapshot "s" from 0 to last, as files of the user's.
void takeSnapshotNames(const fs::path& directory, int last, const OtherUser& user) {
  for (int number = 0; number <= last; number++) {
    const fs::path name = directory / (number == 0 ? "s.snapshot" : "s-" + std::to_string(number) + ".snapshot");
    putFile(name, "");
    ASSERT_EQ(chown(name.c_str(), user.uid, user.gid), 0);
  }
}

bool isWholeRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(path, error)) && fs::file_size(path, error) > 0 && !error;
}

// Whoever replaces the claim gets nothing: the capture fails, and leaves both names as they are. Whatever is at the
// snapshot's name gives way to it, unless the kernel refuses, when it stays under the name of its claim.
enum class Outcome { Saved, Refused, Kept };

struct Planting {
  const char* name;
  const char* what;   // put in place of the snapshot's claim, or at its name, once the capture has begun
  const char* where;  // a name, or empty for the claim
  const char* timer;
  bool withHeap;
  Outcome outcome;
};

constexpr Planting PLANTINGS[] = {
    {"LinkForTheClaimOfACpuSnapshot", "link", "", "periodicperf=1", false, Outcome::Refused},
    {"LinkForTheClaimOfAMemorySnapshot", "link", "", "periodicmem=1", true, Outcome::Refused},
    {"FifoForTheClaimOfACpuSnapshot", "fifo", "", "periodicperf=1", false, Outcome::Refused},
    {"DirectoryForTheClaimOfACpuSnapshot", "directory", "", "periodicperf=1", false, Outcome::Refused},
    {"SocketForTheClaimOfACpuSnapshot", "socket", "", "periodicperf=1", false, Outcome::Refused},
    {"HardLinkForTheClaimOfAMemorySnapshot", "hardlink", "", "periodicmem=1", true, Outcome::Refused},
    {"FileForTheClaimOfAMemorySnapshot", "file", "", "periodicmem=1", true, Outcome::Refused},
    {"LinkAtTheNameOfAMemorySnapshot", "link", "s.snapshot", "periodicmem=1", true, Outcome::Saved},
    {"FifoAtTheNameOfAMemorySnapshot", "fifo", "s.snapshot", "periodicmem=1", true, Outcome::Saved},
    {"DirectoryAtTheNameOfACpuSnapshot", "directory", "s.snapshot", "periodicperf=1", false, Outcome::Kept},
};

// Whether what the planter made is still at the path, untouched.
bool holdsPlanted(const fs::path& path, const std::string& what, const fs::path& victim) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (what == "link" || what == "moved") return fs::is_symlink(status);
  if (what == "fifo") return fs::is_fifo(status);
  if (what == "directory") return fs::is_directory(status);
  if (what == "socket") return fs::is_socket(status);
  if (what == "hardlink") return fs::equivalent(path, victim, error);
  return fs::is_regular_file(status) && contentsOf(path) == "planted";
}

// The snapshot itself, under one name or the other.
void expectSnapshotAt(const fs::path& path, bool withHeap) {
  ASSERT_TRUE(isWholeRegularFile(path)) << path;
  EXPECT_EQ(Snapshot::read(path).hasHeap(), withHeap) << path;
}

// What the first capture into the directory did; later ones take other names.
void expectOutcome(const Jvm& jvm, const fs::path& directory, const Planting& planting, const fs::path& victim) {
  const fs::path snapshot = directory / "s.snapshot";
  const fs::path part = directory / "s.snapshot.part";
  const std::string saved = "Snapshot is saved to " + snapshot.string() + '\n';
  const std::string failed = "Cannot capture snapshot: " + snapshot.string() + ": ";
  EXPECT_TRUE(contentsOf(victim) == "precious");
  switch (planting.outcome) {
    case Outcome::Saved:
      EXPECT_TRUE(contains(jvm.log(), saved));
      expectSnapshotAt(snapshot, planting.withHeap);
      EXPECT_FALSE(fs::exists(fs::symlink_status(part)));
      break;
    case Outcome::Refused:
      EXPECT_FALSE(contains(jvm.log(), saved));
      EXPECT_TRUE(contains(jvm.log(), failed + "Cannot give the snapshot its name: " + part.string() +
                                          " is no longer the file written"));
      EXPECT_FALSE(fs::exists(fs::symlink_status(snapshot)));
      EXPECT_TRUE(holdsPlanted(part, planting.what, victim));
      break;
    case Outcome::Kept:
      EXPECT_FALSE(contains(jvm.log(), saved));
      EXPECT_TRUE(contains(jvm.log(), failed + "Cannot rename " + part.string() + " to " + snapshot.string()));
      EXPECT_TRUE(contains(jvm.log(), "; the snapshot is kept as " + part.string() + '\n'));
      EXPECT_TRUE(holdsPlanted(snapshot, planting.what, victim));
      expectSnapshotAt(part, planting.withHeap);
      break;
  }
}

bool hasCaptured(const Jvm& jvm, const fs::path& directory) {
  const fs::path snapshot = directory / "s.snapshot";
  return contains(jvm.log(), "Snapshot is saved to " + snapshot.string() + '\n') ||
         contains(jvm.log(), "Cannot capture snapshot: " + snapshot.string() + ": ");
}

class PlantedFile : public TestWithParam<Planting> {};

// A link would have the JVM overwrite the file it points to, and a FIFO would stop the capture, with ourLock held,
// until someone opened its other end. Neither is opened.
TEST_P(PlantedFile, IsNeitherWrittenThroughNorWaitedForNorPublished) {
  const TempDirectory shared;
  const TempDirectory elsewhere;
  const fs::path victim = elsewhere / "victim";
  putFile(victim, "precious");

  Jvm jvm;
  jvm.timeLimit(60s).agent(std::string(GetParam().timer) + ",snapshot_name_format=s,dir=" + shared.path().string());
  Process& process = jvm.start("snapshots.Planted", {shared.path(), GetParam().where, GetParam().what, victim});
  ASSERT_TRUE(process.waitForOutput("ready"));
  EXPECT_TRUE(eventually([&] { return hasCaptured(jvm, shared.path()) || contentsOf(victim) != "precious"; }, 30s));
  EXPECT_TRUE(jvm.finish());
  expectOutcome(jvm, shared.path(), GetParam(), victim);
}

INSTANTIATE_TEST_SUITE_P(, PlantedFile, ValuesIn(PLANTINGS), [](const auto& info) { return info.param.name; });

// In a sticky directory nobody but its owner may replace a file, so the snapshot cannot take the place of another
// user's file that appears at its name during the capture. The kernel refuses with EPERM; the snapshot stays whole.
TEST(StickyDirectory, AnotherUsersFileAtTheNameLeavesTheSnapshotUnderItsClaim) {
  REQUIRE_OTHER_USER(peer);
  const TempDirectory root;
  fs::permissions(root.path(), fs::perms(0755));
  const fs::path shared = root / "shared";
  const fs::path staging = root / "staging";  // where the other user prepares what is planted
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms(01777));
  fs::create_directory(staging);
  fs::permissions(staging, fs::perms(0777));
  const fs::path planted = staging / "link";
  fs::create_symlink("/nowhere", planted);
  const TempDirectory elsewhere;
  const fs::path victim = elsewhere / "victim";
  putFile(victim, "precious");

  Jvm jvm;
  jvm.runAs(peer).timeLimit(60s).agent("periodicperf=1,snapshot_name_format=s,dir=" + shared.string());
  Process& process = jvm.start("snapshots.Planted", {shared, "s.snapshot", "moved", planted});
  ASSERT_TRUE(process.waitForOutput("ready"));
  EXPECT_TRUE(eventually([&] { return hasCaptured(jvm, shared); }, 30s));
  EXPECT_TRUE(jvm.finish());

  expectOutcome(jvm, shared, {"", "moved", "s.snapshot", "", false, Outcome::Kept}, victim);
  EXPECT_TRUE(contains(jvm.log(), "Operation not permitted; the snapshot is kept as "));
  struct stat status {};
  ASSERT_EQ(lstat((shared / "s.snapshot.part").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, peer.uid);
}

// Somebody who can write a directory that is not sticky may swap the .part file after the agent's last look at it.
// The snapshot is then theirs to keep, and whatever they put at its name stays there, but the capture fails, and the
// answer sends nobody to their object as if it were the snapshot.
TEST(SwapBeforeRename, FailsAndNamesNoneOfTheOtherUsersObjectsAsTheSnapshot) {
  struct Case {
    const char* what;
    const char* atName;  // what the snapshot's name holds afterwards
  };
  const Case cases[] = {{"link", "link"}, {"directory", "old"}};
  for (const Case& test : cases) {
    const TempDirectory shared;
    const fs::path snapshot = shared / "s.snapshot";
    const fs::path part = shared / "s.snapshot.part";
    putFile(snapshot, "old");
    Jvm jvm;
    jvm.preload("SwapBeforeRename").environment("SWAP_BEFORE_RENAME", test.what);
    ASSERT_TRUE(jvm.agent().run("snapshots.CaptureTo", {snapshot})) << test.what;
    EXPECT_EQ(jvm.out(), "Cannot give the snapshot its name: " + part.string() + " is no longer the file written\n")
        << test.what;
    EXPECT_TRUE(test.atName == std::string("link") ? fs::is_symlink(fs::symlink_status(snapshot))
                                                   : contentsOf(snapshot) == "old")
        << test.what;
    expectSnapshotAt(shared / "s.snapshot.part.aside", false);
    // The file swapped away is not the snapshot, and stays as private as a .part file is.
    EXPECT_EQ(fs::status(shared / "s.snapshot.part.aside").permissions(), fs::perms(0600)) << test.what;
  }
}

// Puts what a row names at the path, and gives it to the user.
void plant(const fs::path& path, const std::string& what, mode_t mode, uid_t owner) {
  if (what == "file" || what == "leased") putFile(path, "planted");
  if (what == "link") fs::create_symlink("/nowhere", path);
  if (what == "fifo") {
    ASSERT_EQ(mkfifo(path.c_str(), mode), 0);
  }
  if (what == "directory") fs::create_directory(path);
  if (what == "socket") {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path) << path;
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int bound = bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    close(socket);  // the socket's name stays
    ASSERT_EQ(bound, 0) << path;
  }
  if (what != "link") {
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  }
  ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
}

// In a sticky directory another user's leftover at a snapshot's .part name stays theirs, whatever it is. None of it
// keeps a capture to the path from writing its snapshot: not that of an ordinary user, whom its mode keeps from
// opening it, nor root's, whose open a lease of the other user's would hold up, or fail where it may not wait. Nor
// does a file of the user's own that no capture left there, which its mode or a lease keeps from being written.
TEST(StickyDirectory, AnotherUsersLeftoverAtThePartNameBlocksNoCapture) {
  REQUIRE_OTHER_USER(peer);
  enum class User { Root, Peer };
  struct Leftover {
    const char* what;
    mode_t mode;
    User victim;
    User owner;
  };
  constexpr Leftover LEFTOVERS[] = {
      {"file", 0644, User::Root, User::Peer},      {"link", 0777, User::Root, User::Peer},
      {"fifo", 0666, User::Root, User::Peer},      {"directory", 0755, User::Root, User::Peer},
      {"leased", 0644, User::Root, User::Peer},    {"file", 0644, User::Peer, User::Root},
      {"file", 0600, User::Peer, User::Root},      {"fifo", 0644, User::Peer, User::Root},
      {"socket", 0755, User::Peer, User::Root},    {"link", 0777, User::Peer, User::Root},
      {"directory", 0755, User::Peer, User::Root}, {"file", 0400, User::Peer, User::Peer},
      {"leased", 0600, User::Peer, User::Peer},
  };
  const TempDirectory root;
  fs::permissions(root.path(), fs::perms(0755));
  int row = 0;
  for (const Leftover& leftover : LEFTOVERS) {
    const auto nameOf = [](User user) { return user == User::Root ? "root" : "user"; };
    SCOPED_TRACE(Message() << nameOf(leftover.owner) << "'s " << leftover.what << ' ' << std::oct << leftover.mode
                           << " for " << nameOf(leftover.victim));
    const fs::path shared = root / std::to_string(row++);
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms(01777));
    const fs::path snapshot = shared / "s.snapshot";
    const fs::path part = shared / "s.snapshot.part";
    const uid_t owner = leftover.owner == User::Root ? 0 : peer.uid;
    ASSERT_NO_FATAL_FAILURE(plant(part, leftover.what, leftover.mode, owner));
    std::optional<LeaseHolder> lease;
    if (leftover.what == std::string("leased")) {
      ASSERT_TRUE(lease.emplace(part.c_str(), peer).isHolding());
    }
    Jvm jvm;
    if (leftover.victim == User::Peer) jvm.runAs(peer);
    ASSERT_TRUE(jvm.agent().run("snapshots.CaptureTo", {snapshot}));
    lease.reset();  // whose holder would hold up the reads here
    EXPECT_EQ(jvm.out(), "null\n");
    expectSnapshotAt(snapshot, false);
    EXPECT_EQ(fs::status(snapshot).permissions(), fs::perms(0644) & ~fs::perms(umaskOfThisProcess()));
    struct stat status {};
    ASSERT_EQ(lstat(part.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, owner);
    if (S_ISREG(status.st_mode)) {
      EXPECT_EQ(contentsOf(part), "planted");
    }
    // Nothing of the capture's own is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 2);
  }
}

// Another user who takes the names of a session's snapshots ahead of it, in a directory that they may write, keeps
// the snapshot from being written, but never the JVM from ending. The user learns whose names they are, and the way
// round them.
TEST(StickyDirectory, NamesTakenAheadKeepNoJvmFromEnding) {
  REQUIRE_OTHER_USER(peer);
  constexpr int TAKEN = 2000;
  const TempDirectory root;
  fs::permissions(root.path(), fs::perms(0755));
  const fs::path shared = root / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms(01777));
  ASSERT_NO_FATAL_FAILURE(takeSnapshotNames(shared, TAKEN, peer));
  Jvm jvm;
  ASSERT_TRUE(jvm.agent("sampling,onexit=snapshot,snapshot_name_format=s,dir=" + shared.string()).run("smoke.Hello"));
  const std::string told = "Cannot capture snapshot: no free name for s.snapshot in " + shared.string() +
                           "/ after 1000 tries: files of other users hold those names; 'dir=<directory>' can name a "
                           "directory of your own\n";
  EXPECT_THAT(jvm.log(), HasSubstr(told));
  EXPECT_THAT(jvm.err(), HasSubstr(told));
  EXPECT_THAT(filesIn(shared, ".part"), IsEmpty());
}

// The user's own files are in the way, in a directory of theirs that they may write but not list: the capture, which
// cannot see whose the files are from the list, does not put them on other users.
TEST(SnapshotNames, OwnNamesThatCannotBeListedAreNotPutOnOtherUsers) {
  REQUIRE_OTHER_USER(peer);
  const TempDirectory root;
  fs::permissions(root.path(), fs::perms(0755));
  const fs::path unlisted = root / "unlisted";
  fs::create_directory(unlisted);
  ASSERT_NO_FATAL_FAILURE(takeSnapshotNames(unlisted, 999, peer));
  ASSERT_EQ(chown(unlisted.c_str(), peer.uid, peer.gid), 0);
  fs::permissions(unlisted, fs::perms(0333));
  Jvm jvm;
  jvm.runAs(peer);
  ASSERT_TRUE(jvm.agent("sampling,onexit=snapshot,snapshot_name_format=s,dir=" + unlisted.string()).run("smoke.Hello"));
  EXPECT_THAT(jvm.err(), HasSubstr("Cannot capture snapshot: no free name for s.snapshot in " + unlisted.string() +
                                   "/ after 1000 tries\n"));
}

// A long run of periodic captures of one name, as over a day, takes more names than one capture may try.
TEST(SnapshotNames, EachCaptureGoesOnAfterTheLastOne) {
  constexpr int TAKEN = 999;  // the first capture takes the last name that it may try
  const TempDirectory directory;
  for (int number = 0; number < TAKEN; number++) {
    putFile(directory / (number == 0 ? "s.snapshot" : "s-" + std::to_string(number) + ".snapshot"), "");
  }
  Jvm jvm;
  jvm.agent("periodicperf=1,snapshot_name_format=s,dir=" + directory.path().string()).start("agent.Busy");
  ASSERT_TRUE(eventually([&] { return fs::exists(directory / "s-1000.snapshot"); }, 30s));
  ASSERT_TRUE(jvm.finish());
  EXPECT_THAT(jvm.log(), Not(HasSubstr("no free name")));
  expectSnapshotAt(directory / "s-999.snapshot", false);
}

// The JVMs of a test suite, or the restarts of a service, write a thousand snapshots of one name in a day, and each
// JVM begins to count anew. The next one still writes its snapshot, the one at its exit too.
TEST(SnapshotNames, AThousandSnapshotsOfTheNameLeaveTheNextJvmItsOwn) {
  constexpr int TAKEN = 1000;
  const TempDirectory directory;
  for (int number = 0; number < TAKEN; number++) {
    putFile(directory / (number == 0 ? "s.snapshot" : "s-" + std::to_string(number) + ".snapshot"), "");
  }
  Jvm jvm;
  ASSERT_TRUE(
      jvm.agent("sampling,onexit=snapshot,snapshot_name_format=s,dir=" + directory.path().string()).run("smoke.Hello"));
  EXPECT_THAT(jvm.log(), HasSubstr("Snapshot is saved to " + (directory / "s-1000.snapshot").string() + '\n'));
  expectSnapshotAt(directory / "s-1000.snapshot", false);
}

// The number after nine digits has ten. Were it passed over, every JVM would begin after the nine-digit name again,
// and once a thousand of them had written their ten-digit names there, every later one would lose its snapshots.
TEST(SnapshotNames, ANameOfTenDigitsCountsForTheNextJvmToo) {
  constexpr long long HIGHEST_OF_NINE_DIGITS = 999'999'999;
  constexpr int TAKEN = 1000;
  const TempDirectory directory;
  for (long long number = HIGHEST_OF_NINE_DIGITS; number <= HIGHEST_OF_NINE_DIGITS + TAKEN; number++) {
    putFile(directory / ("s-" + std::to_string(number) + ".snapshot"), "");
  }
  Jvm jvm;
  ASSERT_TRUE(
      jvm.agent("sampling,onexit=snapshot,snapshot_name_format=s,dir=" + directory.path().string()).run("smoke.Hello"));
  EXPECT_THAT(jvm.log(), Not(HasSubstr("no free name")));
  EXPECT_THAT(jvm.log(), HasSubstr("Snapshot is saved to " + directory.path().string() + "/s-"));
}

// Kills the JVM while it writes a memory snapshot into `directory`.
void killDuringAMemorySnapshot(Jvm& jvm, const fs::path& directory) {
  jvm.vmOption("-Xmx1g").agent("periodicmem=1,snapshot_name_format=s,dir=" + directory.string());
  Process& process = jvm.start("snapshots.Hoard", {"300"});
  ASSERT_TRUE(eventually([&] { return contains(jvm.log(), "WSN: heap segment..."); }));
  kill(process.pid(), SIGKILL);
  EXPECT_TRUE(jvm.finish(128 + SIGKILL));
}

// Readers take any file with a snapshot's name for a snapshot.
TEST(DeathDuringCapture, LeavesNoPartialFileUnderASnapshotsName) {
  const TempDirectory shared;
  Jvm jvm;
  ASSERT_NO_FATAL_FAILURE(killDuringAMemorySnapshot(jvm, shared.path()));

  const std::vector<fs::path> files = filesIn(shared.path());
  ASSERT_THAT(files, Not(IsEmpty()));
  for (const fs::path& file : files) {
    if (file.extension() == ".snapshot") {
      EXPECT_NO_THROW(Snapshot::read(file)) << file;
    }
  }

  // Nobody writes the .part file any more, so a capture to its path takes it over.
  const std::vector<fs::path> parts = filesIn(shared.path(), ".part");
  ASSERT_THAT(parts, Not(IsEmpty()));
  const fs::path path = fs::path(parts[0]).replace_extension();
  RequestedJvm next;
  next.agent();
  EXPECT_EQ(next.tryCapture(path, RequestedJvm::WITH_HEAP), RequestedJvm::OK);
  EXPECT_TRUE(Snapshot::read(path).hasHeap());
  EXPECT_FALSE(fs::exists(parts[0]));
}

// Whoever can open a .part file can hold its lock as long as they like, and so stop every capture to its path, also
// in a directory that only the JVM's user can write. Nobody else can open one.
TEST(DeathDuringCapture, LeavesAPartFileThatNoOtherUserCanHoldLocked) {
  REQUIRE_OTHER_USER(peer);
  const TempDirectory shared;
  fs::permissions(shared.path(), fs::perms(0755));
  Jvm jvm;
  ASSERT_NO_FATAL_FAILURE(killDuringAMemorySnapshot(jvm, shared.path()));
  const std::vector<fs::path> parts = filesIn(shared.path(), ".part");
  ASSERT_THAT(parts, Not(IsEmpty()));

  int ready[2];
  int done[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(done, O_CLOEXEC), 0);
  const std::string part = parts[0];
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    close(ready[0]);
    close(done[1]);
    char held = 'n';
    if (setgroups(0, nullptr) == 0 && setresgid(peer.gid, peer.gid, peer.gid) == 0 &&
        setresuid(peer.uid, peer.uid, peer.uid) == 0) {
      const int fd = open(part.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) held = 'y';
    }
    // Holds on until the capture is over.
    char end = 0;
    if (write(ready[1], &held, 1) == 1 && read(done[0], &end, 1) < 0) _exit(1);
    _exit(0);
  }
  close(ready[1]);
  close(done[0]);
  char held = 0;
  EXPECT_EQ(read(ready[0], &held, 1), 1);
  RequestedJvm next;
  next.agent();
  const fs::path path = fs::path(part).replace_extension();
  EXPECT_EQ(next.tryCapture(path, RequestedJvm::WITH_HEAP), RequestedJvm::OK);
  close(done[1]);
  close(ready[0]);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(held, 'n');
  // The snapshot itself is as readable as any file that the JVM creates.
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644) & ~fs::perms(umaskOfThisProcess()));
}

// A container or a chroot may have no /proc. A .part file that a capture of the user's own left behind, which nobody
// holds locked, is still taken over there, as where /proc is mounted, and what the capture answers stays true.
TEST(DeathDuringCapture, LeavesAPartFileThatTheNextCaptureTakesOverWithoutProc) {
  if (runCommand({{"unshare", "--mount", "true"}}).exitCode != 0) {
    GTEST_SKIP() << "no permission to make a mount namespace";
  }
  const std::string libraries = (testJdk() / "lib").string() + ':' + (testJdk() / "lib/server").string();
  for (const bool hasProc : {true, false}) {
    SCOPED_TRACE(hasProc ? "with /proc" : "without /proc");
    // The sanitizer's leak check reads /proc at the exit, and fails the JVM without it.
    if (!hasProc && !build::SANITIZER_PRELOAD.empty()) continue;
    const TempDirectory directory;
    const fs::path snapshot = directory / "s.snapshot";
    const fs::path part = directory / "s.snapshot.part";
    putFile(part, "left by a capture that died");
    fs::permissions(part, fs::perms(0600));
    Jvm jvm;
    // Without /proc the launcher finds its libraries only on the library path.
    jvm.environment("LD_LIBRARY_PATH", libraries);
    if (!hasProc) {
      jvm.launcher({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                    "mount -t tmpfs none /proc && exec \"$@\"", "sh"});
    }
    ASSERT_TRUE(jvm.agent().run("snapshots.CaptureTo", {snapshot}));
    EXPECT_EQ(jvm.out(), "null\n");
    EXPECT_THAT(jvm.out(), Not(HasSubstr("No such file or directory")));
    expectSnapshotAt(snapshot, false);
    EXPECT_THAT(filesIn(directory.path(), ".part"), IsEmpty());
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
