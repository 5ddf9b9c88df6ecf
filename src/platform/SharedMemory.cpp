#include "platform/SharedMemory.h"

#include <sys/shm.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "foundation/ErrorTexts.h"
#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "foundation/RVector.h"

namespace {

constexpr int SEGMENT_MODE = 0666;

// The keys whose failure has been logged, one list for each kind of failure.
struct LoggedFailures {
  std::mutex mutex;
  RVector<int> notFound;
  RVector<int> attachedAtNull;
  RVector<int> notAttached;
};

LoggedFailures& ourLoggedFailures = immortal<LoggedFailures>();

void log(int key, const RString& text) {
  char prefix[sizeof "shmem 12345678: "];
  snprintf(prefix, sizeof prefix, "shmem %08X: ", static_cast<unsigned>(key));
  Logger::message(concat(prefix, text));
}

void logOnce(RVector<int>& loggedKeys, int key, const RString& call, int error) {
  const std::lock_guard lock(ourLoggedFailures.mutex);
  if (loggedKeys.contains(key)) return;
  loggedKeys.push(key);
  log(key, concat(call, " errno=", error, ' ', r_strerror(error)));
}

}  // namespace

void* createSharedMemoryUnix(int key, unsigned int size) {
  const int id = shmget(key, size, IPC_CREAT | SEGMENT_MODE);
  if (id == -1) {
    const int error = errno;
    logOnce(ourLoggedFailures.notFound, key, "shmget():", error);
    return nullptr;
  }

  void* address = shmat(id, nullptr, SHM_RND);
  const int error = errno;
  if (address == nullptr) {
    logOnce(ourLoggedFailures.attachedAtNull, key, concat("shmat() -> NULL: shmid=", id), error);
    return nullptr;
  }
  if (reinterpret_cast<intptr_t>(address) == -1) {
    logOnce(ourLoggedFailures.notAttached, key, concat("shmat() -> -1: shmid=", id), error);
    return nullptr;
  }
  log(key, "OK");
  return address;
}
