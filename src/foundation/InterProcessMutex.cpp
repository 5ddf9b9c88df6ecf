#include "foundation/InterProcessMutex.h"

#include <sys/shm.h>

#include <atomic>

#include "foundation/Logger.h"
#include "platform/Clocks.h"
#include "platform/ProcessInfo.h"

namespace {

constexpr int32_t NO_OWNER = 0;
constexpr int POLL_PERIOD_MS = 100;

// The JVMs of all users take part.
constexpr int SEGMENT_MODE = 0666;

}  // namespace

InterProcessMutex::InterProcessMutex(int key) {
  const int id = shmget(key, sizeof(int32_t), IPC_CREAT | SEGMENT_MODE);
  if (id < 0) {
    return;
  }
  void* address = shmat(id, nullptr, SHM_RND);
  if (reinterpret_cast<intptr_t>(address) != -1) {
    myWord = static_cast<int32_t*>(address);
  }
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
  return !processExists(owner) && attemptReplace(owner);
}

bool InterProcessMutex::attemptReplace(int32_t owner) {
  return std::atomic_ref(*myWord).compare_exchange_strong(owner, r_getpid());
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
