#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>

// Serialises work between the processes of one machine. The lock is a System V shared-memory word that holds the
// owner's process id, or 0. Waiting polls; a word is taken over when the process that it names cannot be its holder:
// one that no longer exists, one of another user, or one that does not have the segment attached. The word is the
// user's own: made with mode 0600 under a key of the user's (keyOfUser), so that processes of different users do not
// exclude each other, and nobody else can name a process of ours as the holder.
//
// Ownership is per process and not recursive. If the word cannot be attached (another user made it and let nobody
// else in, say), or others could write it, the mutex is invalid: locking succeeds at once and the work runs without
// exclusion. The word is never detached or removed.
//
// The log says once when exclusion is lost, naming the user who made the segment (unless a user namespace gives them no
// number), and once when a mutex first waits for a live owner. The first loss in a process is told on standard error
// too: whoever made the segment keeps the exclusion away for as long as it lives.
class InterProcessMutex {
 public:
  // `name` says what it guards, for the log: "the mutex of the <name>".
  InterProcessMutex(int key, const char* name);

  // The key of the user's own word for `base`; `user` is outerUser(), since inside a user namespace every user may be
  // root. Bases that differ in their lowest four bits never share a key.
  static int keyOfUser(int base, uid_t user);

  bool isValid() const { return myWord != nullptr; }

  void lock();

  // False if a process that could be the holder held the word for the whole time. Code that runs at JVM start must
  // use this form: a holder may hang, or a JVM of this user may come to have a dead owner's id.
  [[nodiscard]] bool tryLockFor(std::chrono::milliseconds limit);

  // Frees the word whoever holds it.
  void unlock();

 private:
  bool attemptLock();
  bool attemptReplace(int32_t owner);
  bool couldHold(int32_t owner) const;
  void reportWait(int32_t owner);

  const char* myName;
  int myKey;
  int myId = -1;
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
