#include "foundation/InterProcessMutex.h"

#include <sys/shm.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "foundation/ErrorTexts.h"
#include "foundation/Logger.h"
#include "platform/Clocks.h"
#include "platform/ProcessInfo.h"

namespace {

constexpr int32_t NO_OWNER = 0;
constexpr int POLL_PERIOD_MS = 100;

// The JVMs of all users take part.
constexpr int SEGMENT_MODE = 0666;

}  // namespace

InterProcessMutex::InterProcessMutex(int key, const char* name) : myName(name) {
  const int id = shmget(key, sizeof(int32_t), IPC_CREAT | SEGMENT_MODE);
  void* address = id < 0 ? nullptr : shmat(id, nullptr, SHM_RND);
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
  if (processExists(owner)) {
    reportWait(owner);
    return false;
  }
  return attemptReplace(owner);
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
