#include "foundation/InterProcessMutex.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "foundation/Failure.h"
#include "support/ForkedProcess.h"
#include "support/LogCapture.h"
#include "support/OtherUser.h"
#include "support/Process.h"

using namespace std::chrono_literals;

namespace {

int countOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

// A segment under a key that nobody else uses.
class Segment {
 public:
  explicit Segment(size_t size, int mode = 0600) {
    for (std::random_device random; myId < 0;) {
      key = static_cast<int>(random() >> 2) | 1;
      myId = shmget(key, size, IPC_CREAT | IPC_EXCL | mode);
      if (myId < 0 && errno != EEXIST) throw std::system_error(errno, std::generic_category());
    }
    word = static_cast<volatile int32_t*>(shmat(myId, nullptr, 0));
  }

  ~Segment() { shmctl(myId, IPC_RMID, nullptr); }

  int key = 0;
  volatile int32_t* word = nullptr;

 private:
  int myId = -1;
};

class InterProcessMutexTest : public testing::Test {
 protected:
  Segment segment{sizeof(int32_t)};
  InterProcessMutex mutex{segment.key, "test"};
};

TEST_F(InterProcessMutexTest, WaitsForAHolderOfThisUserAndTakesOverFromADeadOne) {
  const LogCapture log;
  auto holder = std::make_unique<ForkedProcess>();
  const pid_t pid = holder->pid();
  *segment.word = pid;
  EXPECT_FALSE(InterProcessMutexHolder(&mutex, 250ms).isLocked());
  EXPECT_FALSE(InterProcessMutexHolder(&mutex, 150ms).isLocked());
  EXPECT_EQ(*segment.word, pid);
  EXPECT_EQ(countOf(log.text(), "Waiting for process " + std::to_string(pid) + ", which holds the mutex of the test\n"),
            1);

  holder.reset();
  for (const int deadOwner : {pid, -1, INT32_MAX}) {
    *segment.word = deadOwner;
    const InterProcessMutexHolder taken(&mutex);
    EXPECT_EQ(*segment.word, getpid());
  }
  EXPECT_EQ(*segment.word, 0);
}

// Anybody can write the word: a live process under the id is not enough to be waited for.
TEST_F(InterProcessMutexTest, TakesOverAtOnceFromWhatCannotBeTheHolder) {
  const LogCapture log;
  Process unattached({{"cat"}});
  std::string why;
  const std::optional<OtherUser> other = otherUser(why);
  const std::unique_ptr<ForkedProcess> othersProcess = other ? std::make_unique<ForkedProcess>(other) : nullptr;
  if (!other) std::cout << "no process of another user holds the word: " << why << '\n';
  const std::pair<const char*, int> owners[] = {
      {"init", 1},
      {"a process of this user without the segment", unattached.pid()},
      {"another user's process with the segment", othersProcess ? othersProcess->pid() : 0},
  };
  for (const auto& [what, pid] : owners) {
    if (pid == 0) continue;
    *segment.word = pid;
    EXPECT_TRUE(InterProcessMutexHolder(&mutex, 0ms).isLocked()) << what;
    EXPECT_EQ(*segment.word, 0) << what;
  }
  EXPECT_EQ(countOf(log.text(), "Waiting"), 0) << log.text();
}

TEST_F(InterProcessMutexTest, RunningOutOfDescriptorsDoesNotKillTheOwner) {
  const ForkedProcess holder;
  *segment.word = holder.pid();
  const auto tryWithoutDescriptors = [&] {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_NOFILE, &none);
    _exit(mutex.tryLockFor(150ms) ? 1 : 0);
  };
  EXPECT_EXIT(tryWithoutDescriptors(), testing::ExitedWithCode(0), "");
}

TEST_F(InterProcessMutexTest, MutexesOfOneKeyExcludeEachOther) {
  std::atomic<bool> isReleased = false;
  mutex.lock();
  const std::jthread rival([&] {
    InterProcessMutex same(segment.key, "test");
    const InterProcessMutexHolder holder(&same, DEFAULT_TIME_LIMIT);
    EXPECT_TRUE(holder.isLocked() && isReleased);
  });
  std::this_thread::sleep_for(250ms);
  isReleased = true;
  mutex.unlock();
}

TEST(InterProcessMutex, WorkGoesOnWhenTheWordCannotBeAttachedAndTheLogSaysSo) {
  const LogCapture log;
  const Segment tooSmall(1);
  InterProcessMutex mutex(tooSmall.key, "test");
  EXPECT_FALSE(mutex.isValid());
  const InterProcessMutexHolder outer(&mutex);
  EXPECT_TRUE(InterProcessMutexHolder(&mutex, 0ms).isLocked());
  EXPECT_THROW(InterProcessMutexHolder(nullptr), ZFXRuntimeException);
  char key[16];
  std::snprintf(key, sizeof key, "0x%x", static_cast<unsigned>(tooSmall.key));
  const std::string maker =
      ", made by " + std::string(getpwuid(geteuid())->pw_name) + " (uid " + std::to_string(geteuid()) + ")";
  EXPECT_EQ(
      countOf(log.text(), std::string("warning: cannot attach the mutex of the test (shared memory ") + key +
                              "): Invalid argument" + maker + "; going on without exclusion from other processes\n"),
      1)
      << log.text();
}

// Whoever else can write the word can name any process of ours as its holder, and keep every start waiting.
TEST(InterProcessMutex, AWordThatOthersCanWriteIsNotUsed) {
  for (const int mode : {0620, 0602, 0666}) {
    const LogCapture log;
    const Segment open(sizeof(int32_t), mode);
    InterProcessMutex mutex(open.key, "test");
    EXPECT_FALSE(mutex.isValid()) << std::oct << mode;
    EXPECT_EQ(countOf(log.text(), "): other users can write it, made by "), 1) << std::oct << mode << '\n'
                                                                               << log.text();
  }
}

TEST(InterProcessMutex, TheKeysOfUsersAndOfBasesNeverMeet) {
  constexpr int base = 0x42341491;
  EXPECT_NE(InterProcessMutex::keyOfUser(base, 0), base);
  EXPECT_NE(InterProcessMutex::keyOfUser(base, 0), InterProcessMutex::keyOfUser(base, 1000));
  EXPECT_NE(InterProcessMutex::keyOfUser(base, 0), InterProcessMutex::keyOfUser(base + 1, 0));
  EXPECT_NE(InterProcessMutex::keyOfUser(base, 1), InterProcessMutex::keyOfUser(base + 1, 0));
  EXPECT_NE(InterProcessMutex::keyOfUser(base, 4'294'967'294U), InterProcessMutex::keyOfUser(base, 0));
}

}  // namespace
