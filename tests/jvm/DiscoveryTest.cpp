#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <linux/fuse.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <list>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "support/Emulation.h"
#include "support/Jvm.h"
#include "support/LeaseHolder.h"
#include "support/OtherUser.h"
#include "support/Snapshot.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;
using testing::UnorderedElementsAre;
using testing::UnorderedElementsAreArray;

// The first group of every match.
std::vector<std::string> findAll(const std::string& text, const std::string& pattern) {
  const std::regex regex(pattern);
  return {std::sregex_token_iterator(text.begin(), text.end(), regex, 1), {}};
}

// Each test has a table of its own, in new namespaces that one idle process keeps alive. The ports stay those of the
// machine, which other tests use as well.
class Discovery : public testing::Test {
 protected:
  struct Running {
    Jvm jvm;
    Process* process = nullptr;
  };

  void SetUp() override {
    if (!myKeeper.waitForOutput("ready")) GTEST_SKIP() << "cannot make an IPC namespace: " << myKeeper.err();
  }

  Jvm::Arguments enterNamespaces() const {
    return {"nsenter", "--target", std::to_string(myKeeper.pid()), "--user", "--ipc", "--preserve-credentials"};
  }

  Jvm& inside(Jvm& jvm) const { return jvm.launcher(enterNamespaces()); }

  Running& startIdle(const std::optional<std::string>& agentOptions) {
    Running& running = myRunning.emplace_back();
    if (agentOptions) running.jvm.agent(*agentOptions);
    running.process = &inside(running.jvm).vmOption("-Xint").vmOption("-XX:+UseSerialGC").start("discovery.Idle");
    return running;
  }

  bool allAreReady() {
    return std::ranges::all_of(myRunning, [](Running& running) { return running.process->waitForOutput("ready"); });
  }

  std::string listAgents() const {
    Jvm lister;
    EXPECT_TRUE(inside(lister).analysisSide().run("discovery.Lister"));
    return lister.out();
  }

  // Seen from outside, an emulated process runs the emulator.
  static auto isAgent(const Process& process, const std::string& marker, int bits = isEmulated() ? 64 : WORD_SIZE) {
    return MatchesRegex("pid=" + std::to_string(process.pid()) + ' ' + marker +
                        " owner=" + getpwuid(getuid())->pw_name + " main=discovery.Idle type=" + std::to_string(bits));
  }

  static constexpr int WORD_SIZE = 8 * sizeof(void*);

 private:
  Process myKeeper{{{"unshare", "--map-current-user", "--ipc", "sh", "-c", "echo ready; exec cat"}}};
  std::list<Running> myRunning;
};

TEST_F(Discovery, ListsAgentsUntilTheyEnd) {
  const std::string longestWhole(46, 'w');
  Running& started = startIdle("port=11000-11999,sessionname=" + longestWhole);
  Running& attached = startIdle(std::nullopt);
  ASSERT_TRUE(allAreReady());
  const std::string port = findAll(listAgents(), R"(port=(\d+))").at(0);

  // Its only port is claimed.
  ASSERT_THAT(attached.jvm.attach("port=" + port), HasSubstr("return code: 0"));
  const auto isAttached = isAgent(*attached.process, "port=0 flags=0x9 session=Idle");
  EXPECT_THAT(
      linesOf(listAgents()),
      UnorderedElementsAre(isAgent(*started.process, "port=11... flags=0x11 session=" + longestWhole), isAttached));

  kill(started.process->pid(), SIGKILL);
  started.process->wait();
  EXPECT_THAT(linesOf(listAgents()), ElementsAre(isAttached));
  EXPECT_TRUE(attached.jvm.finish());
}

TEST_F(Discovery, BothWordSizesShareTheTable) {
  const fs::path agent64 = build::AGENT.parent_path().parent_path() / "64" / build::AGENT.filename();
  if (WORD_SIZE != 32 || !fs::exists(agent64)) GTEST_SKIP() << "needs the i386 build, with the x86-64 one beside it";

  const Running& narrow = startIdle("sessionname=narrow");
  Jvm directories;
  Command command = inside(directories).vmOption("-agentpath:" + agent64.string()).command("discovery.Idle");
  command.arguments[enterNamespaces().size()] = build::JDK / "bin/java";
  Process wide(command);
  ASSERT_TRUE(allAreReady() && wide.waitForOutput("ready"));
  EXPECT_THAT(linesOf(listAgents()),
              UnorderedElementsAre(isAgent(*narrow.process, "port=(0|100..) flags=0x11 session=narrow"),
                                   isAgent(wide, "port=(0|100..) flags=0x11 session=Idle", 64)));
}

TEST_F(Discovery, JvmsThatStartAtOnceAllGetMarkersAndPortsOfTheirOwn) {
  std::vector<std::string> pids(isEmulated() ? 6 : 30);
  for (std::string& pid : pids) pid = std::to_string(startIdle("port=12000-12999").process->pid());
  ASSERT_TRUE(allAreReady());

  const std::string agents = listAgents();
  EXPECT_THAT(findAll(agents, R"(pid=(\d+))"), UnorderedElementsAreArray(pids));
  const std::vector<std::string> ports = findAll(agents, R"(port=(12\d+))");
  EXPECT_EQ(std::set(ports.begin(), ports.end()).size(), pids.size()) << agents;
}

TEST_F(Discovery, HoldsThePortOnLoopbackAndLeavesTheProgramsNetworkingAlone) {
  Jvm jvm;
  EXPECT_TRUE(inside(jvm).agent("port=13000-13999").run("discovery.OwnPort"));
}

TEST_F(Discovery, KeepsItsSlotsInOrderWhateverOthersWriteThere) {
  Jvm jvm;
  Jvm::Arguments launcher = enterNamespaces();
  launcher.insert(launcher.end(), {"prlimit", "--nofile=200"});
  jvm.launcher(launcher).vmOption("-Xmx64m").agent("sessionname=" + std::string(47, 'n'));
  ASSERT_TRUE(jvm.run("discovery.Slots", {std::string(44, 'n') + "..."}));
  EXPECT_THAT(findAll(jvm.log(), "(shmem.*|warning: findMarker.*)"),
              ElementsAre("shmem 42341490: OK", "warning: findMarkerByPid: no free slots in 0"));
}

TEST_F(Discovery, StartsWithoutATableThatIsTooSmall) {
  Jvm jvm;
  ASSERT_TRUE(inside(jvm).run("discovery.OutOfReach", {"small", "spoil"}));
  ASSERT_TRUE(jvm.agent().run("discovery.OutOfReach", {"small", "use"}));
  EXPECT_THAT(findAll(jvm.log(), "shmem 42341490: (.*)"), ElementsAre(StartsWith("shmget(): errno=22 "), "OK"));
}

// The mutex is held by a JVM of this user that has the table attached, as an agent that hangs would be.
TEST_F(Discovery, StartsWithoutATableThatStaysLocked) {
  Jvm holder;
  Process& stuck = inside(holder).start("discovery.OutOfReach", {"stuck", "spoil"});
  ASSERT_TRUE(stuck.waitForOutput("ready"));
  Jvm jvm;
  ASSERT_TRUE(inside(jvm).agent().run("discovery.OutOfReach", {"stuck", "use"}));
  EXPECT_EQ(findAll(jvm.log(), "(marker table is not released)").size(), 1u);
  EXPECT_TRUE(holder.finish());
}

// From inside the user namespace the executables of other processes are hidden, as those of other users are. What
// counts then is the name that a process has given itself.
TEST_F(Discovery, DescribesProcessesWhateverTheyCallThemselves) {
  const TempDirectory programs;
  std::ofstream(programs / "narrow") << "\177ELF\1";
  std::ofstream(programs / "odd") << "\177ELF\3";
  std::ofstream(programs / "short") << "\177ELF";
  std::ofstream(programs / "script") << "#!/bin/sh";
  ASSERT_EQ(mkfifo((programs / "fifo").c_str(), 0600), 0);

  std::list<Process> processes;
  Jvm::Arguments pids;
  for (const char* name : {"narrow", "odd", "short", "script", "fifo", "missing"}) {
    Process& process = processes.emplace_back(Command{{"bash", "-c", R"(exec -a "$0" cat)", programs / name}});
    process.sendLine("ready");
    ASSERT_TRUE(process.waitForOutput("ready"));
    pids.push_back(std::to_string(process.pid()));
  }

  Jvm jvm;
  ASSERT_TRUE(inside(jvm).analysisSide().run("discovery.Describe", pids));
  EXPECT_EQ(jvm.out(), "narrow 32\nodd -4\nshort -3\nscript -3\nfifo -3\nmissing -2\n");
}

// Moves the class path and the main class of a command that starts discovery.Idle into an argument file, which `at`
// names; answers what the file is to hold.
std::string moveClassPathToArgumentFile(Command& command, const std::string& at) {
  std::vector<std::string>& arguments = command.arguments;
  const auto classPath = std::ranges::find(arguments, "-cp");
  if (classPath == arguments.end()) throw std::runtime_error("the command names no class path");
  std::string text = "-cp " + classPath[1] + ' ' + classPath[2] + '\n';
  arguments.insert(arguments.erase(classPath, classPath + 3), '@' + at);
  return text;
}

// The command that starts discovery.Idle as `peer`, with its class path in the argument file "args" of its working
// directory, both of them the peer's; `text` is what the file holds.
Command idleOfOwnArgumentFile(const Jvm& idle, const OtherUser& peer, std::string* text) {
  Command command = idle.command("discovery.Idle");
  const fs::path args = idle.workDirectory() / "args";
  *text = moveClassPathToArgumentFile(command, "args");
  putFile(args, *text);
  const std::vector<std::string> asPeer = peer.launcher();
  command.arguments.insert(command.arguments.begin(), asPeer.begin(), asPeer.end());
  fs::permissions(idle.workDirectory().parent_path(), fs::perms(0755));
  for (const fs::path& path : {idle.workDirectory(), args}) {
    if (chown(path.c_str(), peer.uid, peer.gid) != 0) throw std::runtime_error("cannot give " + path.string());
  }
  return command;
}

// The analysing side may run as root, and reads the argument files of every user's processes, which may have changed
// since their launchers read them. An answer from a file that the process's owner could not read now would tell of a
// file that is not theirs to see; what the launcher read is then unknown.
TEST(SessionNames, ComeOnlyFromArgumentFilesThatTheOwnerOfTheProcessCouldRead) {
  REQUIRE_OTHER_USER(peer);
  Jvm idle;
  const fs::path args = idle.workDirectory() / "args";
  std::string readable;
  Process running(idleOfOwnArgumentFile(idle, peer, &readable));
  ASSERT_TRUE(running.waitForOutput("ready")) << running.err();

  const TempDirectory roots;  // which nobody else may enter
  putFile(roots / "open", "com.acme.Open");
  fs::permissions(roots / "open", fs::perms(0644));
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* name;
  };
  const auto rootsAlone = [&](const std::string& text, int mode, gid_t group) {
    putFile(args, text);
    ASSERT_EQ(chown(args.c_str(), 0, group), 0);
    fs::permissions(args, fs::perms(mode));
  };
  const Case cases[] = {
      {"its own file", [&] { putFile(args, readable); }, "Idle"},
      {"root's alone", [&] { rootsAlone("com.acme.Secret", 0600, 0); }, "unknown"},
      {"root's, and its group's", [&] { rootsAlone("com.acme.Grouped", 0640, peer.gid); }, "Grouped"},
      {"its link to a file that all may read, in a directory that it may not enter",
       [&] {
         fs::create_symlink(roots / "open", args);
         ASSERT_EQ(lchown(args.c_str(), peer.uid, peer.gid), 0);
       },
       "unknown"},
  };
  for (const Case& kind : cases) {
    fs::remove(args);
    kind.make();
    Jvm analysing;
    ASSERT_TRUE(analysing.analysisSide().run("discovery.SessionNames", {std::to_string(running.pid())})) << kind.what;
    EXPECT_EQ(analysing.out(), std::string(kind.name) + '\n') << kind.what;
  }
}

// What the launcher read is unknown too where the owner could not open the file now for another reason: it is gone,
// as the argument files that tools write for a launch and remove once it has begun, or a lease of theirs on it keeps
// the open from going on. A name from the parameters around it would be a false one: "java" here.
TEST(SessionNames, AreUnknownWhereTheArgumentFileIsGoneOrHeldUp) {
  REQUIRE_OTHER_USER(peer);
  Jvm idle;
  const fs::path args = idle.workDirectory() / "args";
  std::string text;
  Process running(idleOfOwnArgumentFile(idle, peer, &text));
  ASSERT_TRUE(running.waitForOutput("ready")) << running.err();

  for (const bool isGone : {false, true}) {
    SCOPED_TRACE(isGone ? "removed" : "leased");
    std::optional<LeaseHolder> lease;
    if (isGone) {
      fs::remove(args);
    } else {
      ASSERT_TRUE(lease.emplace(args.c_str(), peer).isHolding());
    }
    Jvm analysing;
    ASSERT_TRUE(analysing.analysisSide().run("discovery.SessionNames", {std::to_string(running.pid())}));
    EXPECT_EQ(analysing.out(), "unknown\n");
  }
}

// A process in a mount namespace of its own, as in a container, named its argument file by its own root: its launcher
// read its own file there, also where the name is relative and leads there through an absolute link. The file at that
// path in the analysing side's namespace is another, which the process's owner may have no way to reach at all,
// however their numbers compare.
TEST(SessionNames, ComeFromTheArgumentFilesOfTheProcesssOwnMountNamespace) {
  if (runCommand({{"unshare", "--mount", "true"}}).exitCode != 0) {
    GTEST_SKIP() << "no permission to make a mount namespace";
  }
  const TempDirectory mounted;  // root's own, which the process covers with a file system of its own
  const fs::path args = mounted / "args";
  putFile(args, "com.acme.Secret");
  fs::permissions(args, fs::perms(0600));
  // In there, the process's working directory, a link "to-args" leads to args by its absolute path.
  for (const std::string& named : {args.string(), std::string("to-args")}) {
    SCOPED_TRACE(named);
    Jvm idle;
    Command command = idle.command("discovery.Idle");
    const std::string inside = moveClassPathToArgumentFile(command, named);
    const std::vector<std::string> ownRoot = {
        "unshare",
        "--mount",
        "--propagation",
        "private",
        "sh",
        "-c",
        "mount -t tmpfs none \"$0\" && printf '%s' \"$1\" >\"$0/args\" && ln -s \"$0/args\" \"$0/to-args\" && "
        "cd \"$0\" && shift && exec \"$@\"",
        mounted.path().string(),
        inside};
    command.arguments.insert(command.arguments.begin(), ownRoot.begin(), ownRoot.end());
    Process running(command);
    ASSERT_TRUE(running.waitForOutput("ready")) << running.err();

    Jvm analysing;
    ASSERT_TRUE(analysing.analysisSide().run("discovery.SessionNames", {std::to_string(running.pid())}));
    EXPECT_EQ(analysing.out(), "Idle\n");
  }
  EXPECT_EQ(contentsOf(args), "com.acme.Secret");  // the analysing side's file, untouched
}

// What fusermount mounts for a user at `at`: a file system in user space (FUSE), which this test serves for `lifetime`.
// It holds the regular files `files` (name and text). Its server never reads its requests, or answers all but the
// reading of a file, which stays unanswered, or answers that too once `readingTakes` has passed. Once it is gone, the
// file system fails every request that waits, also those that nothing else ends.
class StallingFileSystem {
 public:
  using Files = std::vector<std::pair<std::string, std::string>>;

  StallingFileSystem(const fs::path& at, const OtherUser& owner, bool answersAllButReading, const std::string& text,
                     std::chrono::milliseconds lifetime)
      : StallingFileSystem(at, owner, {{"args", text}}, answersAllButReading, std::nullopt, lifetime) {}
  // One that answers every request, a reading after `readingTakes`, or never.
  StallingFileSystem(const fs::path& at, const OtherUser& owner, const Files& files,
                     std::optional<std::chrono::milliseconds> readingTakes, std::chrono::milliseconds lifetime)
      : StallingFileSystem(at, owner, files, true, readingTakes, lifetime) {}
  ~StallingFileSystem() {
    if (myServing.joinable()) {
      close(myStop[1]);
      myServing.join();
      close(myStop[0]);
    }
    end();
  }
  // Served as well, till its lifetime ends.
  bool isMounted() const { return myServing.joinable(); }

 private:
  StallingFileSystem(const fs::path& at, const OtherUser& owner, const Files& files, bool answersAllButReading,
                     std::optional<std::chrono::milliseconds> readingTakes, std::chrono::milliseconds lifetime)
      : myAt(at), myServer(open("/dev/fuse", O_RDWR | O_CLOEXEC)), myFiles(files), myReadingTakes(readingTakes) {
    const std::string data = "fd=" + std::to_string(myServer) + ",rootmode=40000,user_id=" + std::to_string(owner.uid) +
                             ",group_id=" + std::to_string(owner.gid);
    myIsMounted =
        myServer >= 0 && mount("mirevantor-test", at.c_str(), "fuse", MS_NOSUID | MS_NODEV, data.c_str()) == 0;
    if (myIsMounted && pipe2(myStop, O_CLOEXEC) == 0) {
      myServing = std::thread([=, this] { serve(owner, answersAllButReading, lifetime); });
    }
  }

  void end() {
    if (std::exchange(myIsMounted, false)) umount2(myAt.c_str(), MNT_DETACH);
    if (myServer >= 0) close(std::exchange(myServer, -1));
  }

  // The file of a node: node FUSE_ROOT_ID + 1 + i is myFiles[i].
  const std::string* textOf(uint64_t node) const {
    return node > FUSE_ROOT_ID && node - FUSE_ROOT_ID <= myFiles.size() ? &myFiles[node - FUSE_ROOT_ID - 1].second
                                                                        : nullptr;
  }

  void serve(const OtherUser& owner, bool answersAllButReading, std::chrono::milliseconds lifetime) {
    const auto until = std::chrono::steady_clock::now() + lifetime;
    std::vector<char> request(1 << 20);
    for (std::chrono::steady_clock::time_point now; (now = std::chrono::steady_clock::now()) < until;) {
      pollfd ready[] = {{myStop[0], POLLIN, 0}, {answersAllButReading ? myServer : -1, POLLIN, 0}};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
      if (poll(ready, 2, static_cast<int>(left.count()) + 1) <= 0) continue;
      if (ready[0].revents != 0) break;
      const ssize_t size = read(myServer, request.data(), request.size());
      if (size < 0 && errno == EINTR) continue;
      if (size <= 0) break;
      fuse_in_header header;
      std::memcpy(&header, request.data(), sizeof header);
      const std::string* text = textOf(header.nodeid);
      fuse_attr attributes{};
      attributes.ino = header.nodeid;
      attributes.mode = text == nullptr ? S_IFDIR | 0755 : S_IFREG | 0644;
      attributes.nlink = 1;
      attributes.size = text == nullptr ? 0 : text->size();
      attributes.uid = owner.uid;
      attributes.gid = owner.gid;
      switch (header.opcode) {
        case FUSE_INIT: {
          fuse_init_out init{};
          init.major = FUSE_KERNEL_VERSION;
          init.minor = 31;
          init.max_write = 4096;
          answer(header, init);
          break;
        }
        case FUSE_LOOKUP: {
          const auto named = std::ranges::find(myFiles, std::string_view(request.data() + sizeof header),
                                               [](const auto& file) { return std::string_view(file.first); });
          if (header.nodeid != FUSE_ROOT_ID || named == myFiles.end()) {
            answer(header, nullptr, 0, -ENOENT);
            break;
          }
          attributes.ino = FUSE_ROOT_ID + 1 + (named - myFiles.begin());
          attributes.mode = S_IFREG | 0644;
          attributes.size = named->second.size();
          answer(header, fuse_entry_out{attributes.ino, 0, 0, 0, 0, 0, attributes});
          break;
        }
        case FUSE_GETATTR:
          answer(header, fuse_attr_out{0, 0, 0, attributes});
          break;
        case FUSE_OPEN:
          answer(header, fuse_open_out{0, 0, 0});
          break;
        case FUSE_READ:
          if (myReadingTakes && text != nullptr && !isStopped(*myReadingTakes)) {
            fuse_read_in reading;
            std::memcpy(&reading, request.data() + sizeof header, sizeof reading);
            const std::string part = text->substr(std::min<size_t>(reading.offset, text->size()), reading.size);
            answer(header, part.data(), part.size(), 0);
          }
          break;
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
          break;
        default:
          answer(header, nullptr, 0, -ENOSYS);
      }
    }
    end();
  }
  // Waits for the time, or for the end of the test.
  bool isStopped(std::chrono::milliseconds time) const {
    pollfd stop{myStop[0], POLLIN, 0};
    return poll(&stop, 1, static_cast<int>(time.count())) != 0;
  }
  template <typename Answer>
  void answer(const fuse_in_header& header, const Answer& body) {
    answer(header, &body, sizeof body, 0);
  }
  void answer(const fuse_in_header& header, const void* body, size_t size, int error) {
    const fuse_out_header out{static_cast<uint32_t>(sizeof out + size), error, header.unique};
    std::vector<char> bytes(sizeof out + size);
    std::memcpy(bytes.data(), &out, sizeof out);
    if (size > 0) std::memcpy(bytes.data() + sizeof out, body, size);
    (void)!write(myServer, bytes.data(), bytes.size());
  }

  fs::path myAt;
  int myServer;
  Files myFiles;
  std::optional<std::chrono::milliseconds> myReadingTakes;
  bool myIsMounted = false;
  int myStop[2] = {-1, -1};
  std::thread myServing;
};

// A file system in user space that its user serves (FUSE, mounted with fusermount) answers whomever it lets in only
// when its server says, and lets in nobody but that user, root neither. Acting as that user, the analysing side
// enters it, and must not wait for ever on a server that never answers, not to the open nor to the reading of a file
// opened: the name is unknown then.
TEST(SessionNames, WaitForNoArgumentFileThatTheOwnerServesWithoutAnswer) {
  REQUIRE_OTHER_USER(peer);
  for (const bool answersAllButReading : {false, true}) {
    SCOPED_TRACE(answersAllButReading ? "no answer to reading" : "no answer at all");
    Jvm idle;
    Command command = idle.command("discovery.Idle");
    const fs::path served = idle.workDirectory() / "served";
    fs::create_directories(served);
    const std::string text = moveClassPathToArgumentFile(command, served / "args");
    putFile(served / "args", text);
    const std::vector<std::string> asPeer = peer.launcher();
    command.arguments.insert(command.arguments.begin(), asPeer.begin(), asPeer.end());
    fs::permissions(idle.workDirectory().parent_path(), fs::perms(0755));
    for (const fs::path& path : {idle.workDirectory(), served, served / "args"}) {
      ASSERT_EQ(chown(path.c_str(), peer.uid, peer.gid), 0);
    }
    Process running(command);
    ASSERT_TRUE(running.waitForOutput("ready")) << running.err();

    // It outlives the analysing side's time, which cannot end while a request that the server has read waits.
    const StallingFileSystem fileSystem(served, peer, answersAllButReading, text, 25s);
    if (!fileSystem.isMounted()) GTEST_SKIP() << "cannot mount a FUSE file system";
    Jvm analysing;
    ASSERT_TRUE(analysing.timeLimit(20s).analysisSide().run("discovery.SessionNames", {std::to_string(running.pid())}));
    EXPECT_EQ(analysing.out(), "unknown\n");
  }
}

// The command that starts discovery.Idle as `owner`, with its class path in an argument file "args" of the directory
// "served" of its working directory, after the argument files `*files` there, which hold options alone; all of them are
// the owner's. "args" is added to `*files`, which are then the files that the command names, in their order.
Command idleOfServedArgumentFiles(const Jvm& idle, const OtherUser& owner, StallingFileSystem::Files* files) {
  Command command = idle.command("discovery.Idle");
  const fs::path served = idle.workDirectory() / "served";
  fs::create_directories(served);
  std::vector<std::string> named;
  for (const auto& file : *files) named.push_back('@' + (served / file.first).string());
  files->emplace_back("args", moveClassPathToArgumentFile(command, served / "args"));
  command.arguments.insert(std::ranges::find(command.arguments, '@' + (served / "args").string()), named.begin(),
                           named.end());
  const std::vector<std::string> asOwner = owner.launcher();
  command.arguments.insert(command.arguments.begin(), asOwner.begin(), asOwner.end());
  fs::permissions(idle.workDirectory().parent_path(), fs::perms(0755));
  for (const auto& file : *files) putFile(served / file.first, file.second);
  std::vector<fs::path> given = {idle.workDirectory()};
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(idle.workDirectory())) {
    given.push_back(entry.path());
  }
  for (const fs::path& path : given) {
    if (lchown(path.c_str(), owner.uid, owner.gid) != 0) throw std::runtime_error("cannot give " + path.string());
  }
  return command;
}

// That process, whose argument files are on a StallingFileSystem of the owner's once it is ready, which answers their
// reading after `readingTakes`, or never.
struct ServedIdle {
  ServedIdle(const OtherUser& owner, StallingFileSystem::Files files,
             std::optional<std::chrono::milliseconds> readingTakes)
      : process(idleOfServedArgumentFiles(idle, owner, &files)) {
    if (process.waitForOutput("ready")) {
      fileSystem.emplace(idle.workDirectory() / "served", owner, files, readingTakes, std::chrono::seconds(300));
    }
  }
  bool isRunning() const { return fileSystem.has_value(); }
  bool isServed() const { return fileSystem && fileSystem->isMounted(); }
  std::string pid() const { return std::to_string(process.pid()); }

  Jvm idle;
  Process process;
  std::optional<StallingFileSystem> fileSystem;
};

#define START_SERVED_IDLE(name, owner, files, readingTakes) \
  const ServedIdle name(owner, files, readingTakes);        \
  ASSERT_TRUE(name.isRunning()) << name.process.err();      \
  if (!name.isServed()) GTEST_SKIP() << "cannot mount a FUSE file system"

// Users of this machine that have no name, which tests act as besides OtherUser.
std::vector<OtherUser> unnamedUsers(int count) {
  std::vector<OtherUser> users;
  for (uid_t uid = 61'000; static_cast<int>(users.size()) < count; uid++) {
    if (getpwuid(uid) == nullptr && getgrgid(uid) == nullptr) users.push_back({uid, uid});
  }
  return users;
}

OtherUser unnamedUser() {
  return unnamedUsers(1)[0];
}

// The session names that discovery.NamesWhileListening printed, and the times of their lookups in ms.
std::vector<std::pair<std::string, int>> namesAndTimes(const std::string& out) {
  std::vector<std::pair<std::string, int>> found;
  const std::regex line(R"((\S*) (\d+) ms)");
  for (auto match = std::sregex_iterator(out.begin(), out.end(), line); match != std::sregex_iterator(); ++match) {
    found.emplace_back((*match)[1], std::stoi((*match)[2]));
  }
  return found;
}

// A file system in user space whose server has read a request and never answers it holds whoever waits for the
// answer in the kernel, SIGKILL or not, for as long as the server lives. What it holds up costs the lookups of its own
// user's processes alone: the argument files of every other user's are read as before. The log says, once, why the
// first user's names are unknown: the time ran out, and then their children, waiting, took all their places.
TEST(SessionNames, OfOtherUsersComeWhileOneUsersFileSystemHoldsItsReaders) {
  REQUIRE_OTHER_USER(peer);
  START_SERVED_IDLE(held, peer, {}, std::nullopt);
  Jvm free;
  std::string text;
  Process freeIdle(idleOfOwnArgumentFile(free, unnamedUser(), &text));
  ASSERT_TRUE(freeIdle.waitForOutput("ready")) << freeIdle.err();

  Jvm analysing;
  constexpr int LOOKUPS = 10;
  Jvm::Arguments pids(LOOKUPS, held.pid());
  pids.push_back(std::to_string(freeIdle.pid()));
  ASSERT_TRUE(analysing.timeLimit(150s).analysisSide().run("discovery.NamesWhileListening", pids));
  std::vector<std::string> names;
  for (const auto& [name, ms] : namesAndTimes(analysing.out())) names.push_back(name);
  std::vector<std::string> expected(LOOKUPS, "unknown");
  expected.push_back("Idle");
  EXPECT_EQ(names, expected);
  const std::string given = "session names of the processes of uid " + std::to_string(peer.uid) + " are unknown ";
  EXPECT_EQ(findAll(analysing.log(), "(" + given + "where .*)").size(), 1u) << analysing.log();
  EXPECT_EQ(findAll(analysing.log(), "(" + given + "while .*)").size(), 1u) << analysing.log();
}

// The children of process `parent` that run as `user` now.
std::vector<pid_t> childrenOf(pid_t parent, const OtherUser& user) {
  std::vector<pid_t> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string status = contentsOf(entry.path() / "status");
    if (findAll(status, R"(\nPPid:\t(\d+)\n)") == std::vector<std::string>{std::to_string(parent)} &&
        findAll(status, R"(\nUid:\t(\d+)\t)") == std::vector<std::string>{std::to_string(user.uid)}) {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}

// One local user may act as many, such as the subordinate ids that a user namespace of theirs maps, each with a file
// system in user space of its own that never answers. The children that such file systems hold in the kernel take
// process ids of the machine and memory, each a copy of the analysing side's: however many users hold them, at most 32
// wait at once, and the log says once why names are unknown then.
TEST(SessionNames, HaveThirtyTwoReadersAtMostWaitingWhateverTheNumberOfUsersThatHoldThem) {
  REQUIRE_OTHER_USER(peer);
  constexpr int LOOKUPS_PER_OWNER = 8;
  std::vector<OtherUser> owners = unnamedUsers(4);
  owners.push_back(peer);
  std::list<ServedIdle> held;
  Jvm::Arguments pids;
  for (const OtherUser& owner : owners) {
    const ServedIdle& idle = held.emplace_back(owner, StallingFileSystem::Files(), std::nullopt);
    ASSERT_TRUE(idle.isRunning()) << idle.process.err();
    if (!idle.isServed()) GTEST_SKIP() << "cannot mount a FUSE file system";
    pids.insert(pids.end(), LOOKUPS_PER_OWNER, idle.pid());
  }
  Jvm analysing;
  Process& looking = analysing.timeLimit(120s).analysisSide().start("discovery.NamesAtOnce", pids);
  ASSERT_TRUE(looking.waitForOutput("done")) << looking.err();
  size_t waiting = 0;
  for (const OtherUser& owner : owners) waiting += childrenOf(looking.pid(), owner).size();
  ASSERT_TRUE(analysing.finish());

  EXPECT_LE(waiting, 32u);
  Jvm::Arguments names(pids.size(), "unknown");
  names.push_back("done");
  EXPECT_EQ(findAll(analysing.out(), "(\\S+)\n"), names);
  EXPECT_EQ(findAll(analysing.log(), "(session names of processes are unknown while 32 children .*)").size(), 1u)
      << analysing.log();
}

// Whether a socket can listen on the port of loopback now, as a server that binds its port again; errno says why not.
bool canListenOn(int port) {
  const int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int reuse = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool can = listening >= 0 && setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 &&
                   bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                   listen(listening, 1) == 0;
  const int error = errno;
  if (listening >= 0) close(listening);
  errno = error;
  return can;
}

// The child that reads as the owner keeps no descriptor of the analysing side's: once the analysing side has ended,
// its standard output, a pipe here, ends too, and the port that it listened on can be bound again at once, though the
// child still waits in the kernel for the file system.
TEST(SessionNames, LeaveNoDescriptorOfTheAnalysingSideToTheReaderThatAFileSystemHolds) {
  REQUIRE_OTHER_USER(peer);
  START_SERVED_IDLE(held, peer, {}, std::nullopt);
  Jvm analysing;
  analysing.launcher({"bash", "-c", "set -o pipefail; \"$@\" | cat", "bash"}).timeLimit(120s).analysisSide();
  EXPECT_TRUE(analysing.run("discovery.NamesWhileListening", {held.pid()}));
  const std::vector<std::string> port = findAll(analysing.out(), R"(port (\d+))");
  ASSERT_EQ(port.size(), 1u) << analysing.out();

  EXPECT_TRUE(canListenOn(std::stoi(port[0]))) << strerror(errno);
}

// One lookup takes about two seconds at most in all, however many argument files the process names: here the owner's
// file system answers the reading of each of them after 1.9 s, and the name is unknown. So it is also where the
// analysing side runs as the owner, and may read the files with its own rights.
TEST(SessionNames, TakeAboutTwoSecondsAtMostForAllTheArgumentFilesOfAProcess) {
  REQUIRE_OTHER_USER(peer);
  StallingFileSystem::Files options;
  for (int i = 0; i < 30; i++)
    options.emplace_back("options" + std::to_string(i), "-Dmirevantor.n=" + std::to_string(i));
  START_SERVED_IDLE(held, peer, options, 1900ms);
  for (const bool isOwner : {false, true}) {
    SCOPED_TRACE(isOwner ? "analysing as the owner" : "analysing as root");
    Jvm analysing;
    if (isOwner) analysing.runAs(peer);
    ASSERT_TRUE(analysing.timeLimit(150s).analysisSide().run("discovery.NamesWhileListening", {held.pid()}));
    const std::vector<std::pair<std::string, int>> lookups = namesAndTimes(analysing.out());
    ASSERT_EQ(lookups.size(), 1u) << analysing.out();
    EXPECT_EQ(lookups[0].first, "unknown");
    EXPECT_LT(lookups[0].second, 10'000);
  }
}

// The child that reads as the owner is a copy of the analysing JVM, with its signal handlers, and the owner may
// signal it. A SIGSEGV of theirs must not run the JVM's handler of crashes there, which would write, as them, a report
// of the analysing side's memory, threads and environment to a file that they may read; the child answers as before.
TEST(SessionNames, ComeAlsoWhereTheOwnerSignalsTheReader) {
  REQUIRE_OTHER_USER(peer);
  START_SERVED_IDLE(held, peer, {}, 1000ms);
  Jvm analysing;
  Process& looking = analysing.analysisSide().start("discovery.NamesWhileListening", {held.pid()});
  std::vector<pid_t> readers;
  for (const auto until = std::chrono::steady_clock::now() + 20s;
       readers.empty() && std::chrono::steady_clock::now() < until;) {
    readers = childrenOf(looking.pid(), peer);
  }
  ASSERT_EQ(readers.size(), 1u) << "no child reads as the owner";
  std::vector<std::string> kill = peer.launcher();
  kill.insert(kill.end(), {"kill", "-SEGV", std::to_string(readers[0])});
  ASSERT_EQ(runCommand({kill}).exitCode, 0);
  ASSERT_TRUE(analysing.finish());

  const std::vector<std::pair<std::string, int>> lookups = namesAndTimes(analysing.out());
  ASSERT_EQ(lookups.size(), 1u) << analysing.out();
  EXPECT_EQ(lookups[0].first, "Idle");
  for (const fs::path& report : {fs::path("/tmp") / ("hs_err_pid" + std::to_string(readers[0]) + ".log"),
                                 fs::path("/") / (std::to_string(readers[0]) + ".crash")}) {
    EXPECT_FALSE(fs::exists(report)) << report << ":\n" << contentsOf(report);
    fs::remove(report);
  }
}

TEST(Dispatch, AnswersEveryKeyThroughBothClasses) {
  for (const char* through : {"Callback", "PluginNative"}) {
    SCOPED_TRACE(through);
    Jvm jvm;
    ASSERT_TRUE(jvm.agent("_socket_timeout_ms=1500,_no_http").run("discovery.Dispatch", {through}));
    EXPECT_THAT(jvm.log(), HasSubstr("Telemetry charts cleared"));
    EXPECT_EQ(snapshotOf(jvm).telemetry.size(), 0u);
  }
}

TEST(Natives, RetransformClassGivesWhatTheLoadHookWould) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent().allowLoggedErrors().run("discovery.Retransform"));
  EXPECT_THAT(jvm.log(), HasSubstr("the previous exception happened while processing discovery/Retransform$Target"));
}

TEST(Natives, EveryDeclaredOneIsBound) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent().vmOption("-Xlog:jni+resolve=debug:bindings").allowLoggedErrors().run("discovery.AllNatives"));
  const std::vector<std::string> registered =
      findAll(contentsOf(jvm.workDirectory() / "bindings"), R"(Registering JNI native method [\w.]+\.Callback\.(\w+))");
  EXPECT_EQ(registered.size(), 97u);
  EXPECT_THAT(registered, UnorderedElementsAreArray(linesOf(jvm.out())));
}

}  // namespace
