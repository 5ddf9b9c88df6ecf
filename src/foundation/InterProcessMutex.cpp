#include "foundation/InterProcessMutex.h"

#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "foundation/ErrorTexts.h"
#include "foundation/Logger.h"
#include "platform/Clocks.h"
#include "platform/FileUtils.h"
#include "platform/ProcessInfo.h"

namespace {

constexpr int32_t NO_OWNER = 0;
constexpr int POLL_PERIOD_MS = 100;

// The JVMs of all users take part.
constexpr int SEGMENT_MODE = 0666;

}  // namespace

InterProcessMutex::InterProcessMutex(int key, const char* name) : myName(name), myKey(key) {
  myId = shmget(key, sizeof(int32_t), IPC_CREAT | SEGMENT_MODE);
  void* address = myId < 0 ? nullptr : shmat(myId, nullptr, SHM_RND);
  if (address != nullptr && reinterpret_cast<intptr_t>(address) != -1) {
    myWord = static_cast<int32_t*>(address);
    return;
  }
  const int cause = errno;
  char hexKey[16];
  std::snprintf(hexKey, sizeof hexKey, "0x%x", static_cast<unsigned>(key));
  Logger::message(concat("warning: cannot attach the mutex of the ", myName, " (shared memory ", hexKey,
                         "): ", r_strerror(cause), "; going on without exclusion from other processes"));
}

void InterProcessMutex::lock() {
  while (!attemptLock()) {
  }
}

bool InterProcessMutex::tryLockFor(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!attemptLock()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return attemptReplace(NO_OWNER);
    }
  }
  return true;
}

void InterProcessMutex::unlock() {
  if (isValid()) {
    std::atomic_ref(*myWord).store(NO_OWNER, std::memory_order_release);
  }
}

// Takes a free word at once. Otherwise sleeps one period, then takes the word over if its owner is dead.
bool InterProcessMutex::attemptLock() {
  if (!isValid()) {
    return true;
  }
  int32_t owner = NO_OWNER;
  if (std::atomic_ref(*myWord).compare_exchange_strong(owner, r_getpid())) {
    return true;
  }
  r_sleep_ms(POLL_PERIOD_MS);
  if (couldHold(owner)) {
    reportWait(owner);
    return false;
  }
  return attemptReplace(owner);
}

// Every user may write the word, so a live process under the id proves nothing: init, or a process of somebody else's
// that will never unlock. The agent keeps the segment attached until it exits, and only a holder of this user is
// waited for, which then must show the segment among its mappings. Those of a process that the kernel keeps from
// being examined (not dumpable, as a JVM is) are refused; what cannot be examined for other reasons (out of
// descriptors, say, or no /proc at all) is given the benefit of the doubt.
bool InterProcessMutex::couldHold(int32_t owner) const {
  if (owner == r_getpid()) return true;
  if (!processExists(owner)) return false;
  struct shmid_ds segment {};
  if (shmctl(myId, IPC_STAT, &segment) == 0 && segment.shm_nattch <= 1) return false;  // ours alone

  const RString directory = concat("/proc/", owner);
  struct stat process {};
  if (stat(directory.c_str(), &process) != 0) {
    // Hidden (hidepid) or gone, unless there is no /proc to look in.
    return stat("/proc/self", &process) != 0;
  }
  if (process.st_uid != geteuid()) return false;
  const std::optional<RString> mappings = readTextFile(directory + "/maps");
  if (!mappings) return errno != EACCES && errno != EPERM && errno != ENOENT;
  char segmentName[24];
  std::snprintf(segmentName, sizeof segmentName, "/SYSV%08x ", static_cast<unsigned>(myKey));
  return mappings->view().find(segmentName) != std::string_view::npos;
}

bool InterProcessMutex::attemptReplace(int32_t owner) {
  return std::atomic_ref(*myWord).compare_exchange_strong(owner, r_getpid());
}

void InterProcessMutex::reportWait(int32_t owner) {
  if (!std::exchange(myHasWaited, true)) {
    Logger::message(concat("Waiting for process ", owner, ", which holds the mutex of the ", myName));
  }
}

InterProcessMutexHolder::InterProcessMutexHolder(InterProcessMutex* mutex) : myMutex(notNull(mutex)) {
  myMutex->lock();
}

InterProcessMutexHolder::InterProcessMutexHolder(InterProcessMutex* mutex, std::chrono::milliseconds limit)
    : myMutex(notNull(mutex)), myIsLocked(mutex->tryLockFor(limit)) {}

InterProcessMutexHolder::~InterProcessMutexHolder() {
  if (myIsLocked) {
    myMutex->unlock();
  }
}
