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
#include "platform/Users.h"

namespace {

constexpr int32_t NO_OWNER = 0;
constexpr int POLL_PERIOD_MS = 100;

// The JVMs of one user take part: whoever else could write the word could name any process of ours as its holder, a
// JVM of ours that runs for days among them, and make each of our starts wait for it.
constexpr int SEGMENT_MODE = 0600;
constexpr mode_t WRITABLE_BY_OTHERS = 0022;
constexpr unsigned KEY_STRIDE = 16;  // keeps the keys of different bases apart where the bases differ below it

bool isOursOrRoots(uid_t user) {
  return user == geteuid() || user == 0;
}

// Empty for a segment that the user or root made and nobody else can write; anybody can make one under any key.
RString weaknessOf(int id) {
  struct shmid_ds segment {};
  if (shmctl(id, IPC_STAT, &segment) != 0) return r_strerror(errno);
  if (!isOursOrRoots(segment.shm_perm.uid) || !isOursOrRoots(segment.shm_perm.cuid)) return "another user made it";
  if ((segment.shm_perm.mode & WRITABLE_BY_OTHERS) != 0) return "other users can write it";
  return {};
}

// ", made by <user> (uid <n>)" for the segment of the key, which its mode may keep from us; or nothing. The kernel's
// list of segments, which everybody may read, names its creator.
RString describeMaker(int key) {
  const std::optional<RString> list = readTextFile("/proc/sysvipc/shm");
  if (!list) return {};
  RVector<RString> lines;
  list->split("\n", lines);
  constexpr int KEY_COLUMN = 0;
  constexpr int CREATOR_COLUMN = 9;
  for (const RString& line : lines) {
    RVector<RString> words;
    line.split(" \t", words);
    RVector<RString> columns;
    for (RString& word : words) {
      if (!word.isEmpty()) columns.push(std::move(word));
    }
    bool error = false;
    if (columns.size() <= CREATOR_COLUMN || RString::parseLongExt(columns[KEY_COLUMN].c_str(), &error) != key ||
        error) {
      continue;
    }
    const long long creator = RString::parseLongExt(columns[CREATOR_COLUMN].c_str(), &error);
    if (error) return {};
    // The kernel shows a creator whom the namespace does not map as the overflow user, who may be anybody outside.
    if (isUnmappedUser(static_cast<uid_t>(creator))) return ", made by a user who has no number in this user namespace";
    const RString name = findUser(static_cast<uid_t>(creator)).name;
    return concat(", made by ", name.isEmpty() ? RString("a user") : name, " (uid ", creator, ')');
  }
  return {};
}

}  // namespace

int InterProcessMutex::keyOfUser(int base, uid_t user) {
  return static_cast<int>(static_cast<unsigned>(base) + KEY_STRIDE * (static_cast<unsigned>(user) + 1));
}

InterProcessMutex::InterProcessMutex(int key, const char* name) : myName(name), myKey(key) {
  myId = shmget(key, sizeof(int32_t), IPC_CREAT | SEGMENT_MODE);
  const RString weakness = myId < 0 ? RString() : weaknessOf(myId);
  void* address = myId < 0 || !weakness.isEmpty() ? nullptr : shmat(myId, nullptr, SHM_RND);
  if (address != nullptr && reinterpret_cast<intptr_t>(address) != -1) {
    myWord = static_cast<int32_t*>(address);
    return;
  }
  const RString cause = weakness.isEmpty() ? r_strerror(errno) : weakness;
  char hexKey[16];
  std::snprintf(hexKey, sizeof hexKey, "0x%x", static_cast<unsigned>(key));
  // Whoever made the segment keeps the exclusion away for as long as it lives, and only they or root can remove it.
  static std::atomic<bool> ourIsLossShown = false;
  Logger::message(concat("warning: cannot attach the mutex of the ", myName, " (shared memory ", hexKey, "): ", cause,
                         describeMaker(key), "; going on without exclusion from other processes"),
                  ourIsLossShown.exchange(true) ? nullptr : stderr);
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
