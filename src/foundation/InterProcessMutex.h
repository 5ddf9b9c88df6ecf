#pragma once

#include <chrono>
#include <cstdint>

// Serialises work between the processes of one machine. The lock is a System V shared-memory word that holds the
// owner's process id, or 0. Waiting polls; the word of an owner that no longer exists is taken over.
//
// Ownership is per process and not recursive. If the word cannot be attached (another user made it and let nobody
// else in, say) the mutex is invalid: locking succeeds at once and the work runs without exclusion. The word is never
// detached or removed.
//
// The log says once when exclusion is lost, and once when a mutex first waits for a live owner.
class InterProcessMutex {
 public:
  // `name` says what it guards, for the log: "the mutex of the <name>".
  InterProcessMutex(int key, const char* name);

  bool isValid() const { return myWord != nullptr; }

  void lock();

  // False if a live process held the word for the whole time. Code that runs at JVM start must use this form:
  // any user can write the word, and a dead owner's id can be reused by a process that will never unlock.
  [[nodiscard]] bool tryLockFor(std::chrono::milliseconds limit);

  // Frees the word whoever holds it.
  void unlock();

 private:
  bool attemptLock();
  bool attemptReplace(int32_t owner);
  void reportWait(int32_t owner);

  const char* myName;
  int32_t* myWord = nullptr;
  bool myHasWaited = false;
};

// Holds an InterProcessMutex for a scope. Unlocks only what it has won.
class InterProcessMutexHolder {
 public:
  explicit InterProcessMutexHolder(InterProcessMutex* mutex);
  // Gives up after the limit: ask isLocked().
  InterProcessMutexHolder(InterProcessMutex* mutex, std::chrono::milliseconds limit);
  ~InterProcessMutexHolder();

  InterProcessMutexHolder(const InterProcessMutexHolder&) = delete;
  InterProcessMutexHolder& operator=(const InterProcessMutexHolder&) = delete;

  bool isLocked() const { return myIsLocked; }

 private:
  InterProcessMutex* myMutex;
  bool myIsLocked = true;
};
