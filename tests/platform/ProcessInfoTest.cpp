/*
 * Compares what the process functions report with a child process, with memory and threads set up
 * for the purpose, and with the system's own tools. Facts about a process are asked for while it
 * lives and again once it has ended. Checks that depend on real /proc data are skipped under
 * emulation. The path tests change the environment, which the whole process shares, and put it
 * back.
 */
#include "platform/ProcessInfo.h"

#include <gmock/gmock.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Clocks.h"
#include "platform/Paths.h"
#include "support/Emulation.h"
#include "support/LogCapture.h"
#include "support/Process.h"

namespace fs = std::filesystem;
using namespace testing;

namespace {

RVectorSafe<RString> commandLineOf(int pid) {
  RVectorSafe<RString> arguments;
  getCommandLineParameters(&arguments, pid);
  return arguments;
}

TEST(ProcessInfo, DescribesAnotherProcessWhileItLives) {
  Process other({{"/bin/sh", "-c", "echo up; read line", "", "a b"}});
  // The output shows that the shell is already running, so its command line is in place. The "read
  // line" then keeps it alive.
  ASSERT_TRUE(other.waitForOutput("up"));
  // The empty argument is not in the list, so four of the five are left.
  EXPECT_THAT(commandLineOf(other.pid()), ElementsAre("/bin/sh", "-c", "echo up; read line", "a b"));
  EXPECT_EQ(getExecutablePath(other.pid()).c_str(), fs::canonical("/bin/sh"));
  const passwd* user = getpwuid(geteuid());
  EXPECT_EQ(getProcessOwnerUnix(other.pid()).view(), user != nullptr ? user->pw_name : "");

  other.wait();
  EXPECT_TRUE(commandLineOf(other.pid()).isEmpty());
  EXPECT_TRUE(getExecutablePath(other.pid()).isEmpty());
  EXPECT_TRUE(getProcessOwnerUnix(other.pid()).isEmpty());

  // A list that already holds something is rejected with an exception and not appended to.
  RVectorSafe<RString> used{"x"};
  EXPECT_THROW(getCommandLineParameters(&used), ZFXRuntimeException);
}

TEST(ProcessInfo, MemorySizesAreBytesWhateverTheProcessIsCalled) {
  SKIP_IF_EMULATED("/proc/self/stat is made up");
  constexpr int64_t SIZE = 64 << 20;
  const auto isAbout = [](int64_t bytes) { return AllOf(Gt(bytes - SIZE / 4), Lt(bytes + SIZE / 4)); };
  const int64_t virtualSize = getProcessMemoryUsage();
  const int64_t residentSize = getProcessPhysicalMemoryUsage();

  // /proc/self/stat puts the name in parentheses before the numbers. Parsing that stops at the
  // first ")" or counts spaces from the start would take the wrong fields.
  prctl(PR_SET_NAME, "a) 1 2 (b");
  void* memory = mmap(nullptr, 2 * SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // Only half of the mapping is touched, so the virtual size grows by 128 MiB and the resident
  // size by 64 MiB, each within 16 MiB.
  memset(memory, 1, SIZE);
  EXPECT_THAT(getProcessMemoryUsage() - virtualSize, isAbout(2 * SIZE));
  EXPECT_THAT(getProcessPhysicalMemoryUsage() - residentSize, isAbout(SIZE));
  munmap(memory, 2 * SIZE);
}

TEST(ProcessInfo, TellsASleepingThreadFromARunningOneAndOneThatHasEnded) {
  SKIP_IF_EMULATED("the threads' stat files are made up");
  // A busy machine can leave a sleeper runnable, and the kernel lists an ended thread a little longer.
  const auto isSeenWithin = [](const auto& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  };
  std::atomic<int64_t> id{0};
  std::atomic<bool> isToSpin{false};
  std::atomic<bool> isToEnd{false};
  std::thread other([&] {
    id = getCurrentThreadNativeID();
    while (!isToEnd) {
      if (!isToSpin) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  while (id == 0) std::this_thread::yield();
  // A thread that reads its own state is running.
  EXPECT_FALSE(isOwnThreadAsleepOrGone(getCurrentThreadNativeID()));
  EXPECT_TRUE(isSeenWithin([&] { return isOwnThreadAsleepOrGone(id); }));
  isToSpin = true;
  // Gives the thread time to wake from its 1 ms sleep and start spinning, as the next check is
  // made just once.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(isOwnThreadAsleepOrGone(id));
  isToEnd = true;
  other.join();
  EXPECT_TRUE(isSeenWithin([&] { return isOwnThreadAsleepOrGone(id); }));
}

TEST(ProcessInfo, DescribesTheHost) {
  EXPECT_EQ(std::string(getHostName()) + '\n', runCommand({{"uname", "-n"}}).out);
  EXPECT_EQ(is64BitMachine(), runCommand({{"getconf", "LONG_BIT"}}).out == "64\n");
  // Stands below the first two checks so that they run under emulation as well.
  SKIP_IF_EMULATED("the memory size is cut to 32 bits");
  EXPECT_EQ(getSystemPhysicalMemorySize(), std::stoll(runCommand({{"getconf", "_PHYS_PAGES"}}).out) * getpagesize());
}

TEST(Paths, SettingsLieUnderTheHomeFromTheEnvironmentOrThePasswordDatabase) {
  const LogCapture log;
  const RString original = r_getenv("QUORVEX_HOME");
  r_setenv("QUORVEX_HOME", "/elsewhere");
  EXPECT_EQ(getFilePathInAppSettings("a.txt").view(), "/elsewhere/.mirevantor/a.txt");
  EXPECT_THAT(log.text(), EndsWith(": r_setenv: QUORVEX_HOME=/elsewhere\n"));

  // An empty variable counts as unset, so the home comes from the password database.
  r_setenv("QUORVEX_HOME", "");
  const passwd* user = getpwuid(getuid());
  EXPECT_EQ(getUserHome().view(), user != nullptr ? user->pw_dir : "");
  r_setenv("QUORVEX_HOME", original);
}

TEST(Paths, TemporaryPathsHaveOneSlash) {
  EXPECT_EQ(getTempFilePath("", "a").view(), "/tmp/a");
  EXPECT_EQ(getTempFilePath("/var/tmp", "a").view(), "/var/tmp/a");
  EXPECT_EQ(getTempFilePath("/var/tmp/", "a").view(), "/var/tmp/a");
}

}  // namespace
