#pragma once

#include <pthread.h>

#include <atomic>

#include "foundation/RString.h"

// A named recursive mutex. Take it through a LockHolder.
//
// ourLock comes first. Every other lock is a leaf: it is taken after ourLock or alone, and no JNI or JVMTI call is made
// under it, because a thread that a capture has suspended stops in its next such call. The one exception is the lock
// of redefineCallback, which comes before ourLock.
class RLock {
 public:
  explicit RLock(const RString& name) : myName(name) {}
  RLock(const RLock&) = delete;
  RLock& operator=(const RLock&) = delete;

  void enterLock() {
    pthread_mutex_lock(&myMutex);
    if (myDepth++ == 0) myOwner.store(pthread_self(), std::memory_order_relaxed);
  }
  // Takes the lock if it is free or this thread's already, and answers whether it did.
  bool tryEnterLock() {
    if (pthread_mutex_trylock(&myMutex) != 0) return false;
    if (myDepth++ == 0) myOwner.store(pthread_self(), std::memory_order_relaxed);
    return true;
  }
  void exitLock() {
    if (--myDepth == 0) myOwner.store(pthread_t(), std::memory_order_relaxed);
    pthread_mutex_unlock(&myMutex);
  }

  // Only the holder sets itself as the owner, so a thread that reads itself there holds the lock.
  bool isHeldByThisThread() const { return pthread_equal(myOwner.load(std::memory_order_relaxed), pthread_self()); }

 private:
  pthread_mutex_t myMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
  std::atomic<pthread_t> myOwner{};
  int myDepth = 0;  // needs the lock
  RString myName;   // for whoever reads a core dump
};

// Holds a lock, or nothing if given null, to the end of the scope. A function that needs ourLock takes a
// `const LockHolder&` as its first parameter, as proof.
class [[nodiscard]] LockHolder {
 public:
  explicit LockHolder(RLock* lock) : myLock(lock) {
    if (myLock != nullptr) myLock->enterLock();
  }

  ~LockHolder() {
    if (myLock != nullptr) myLock->exitLock();
  }

  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  RLock* const myLock;
};

// Holds a lock to the end of the scope if it could be had at once, for a thread that must not wait for it.
class [[nodiscard]] TryLockHolder {
 public:
  explicit TryLockHolder(RLock* lock) : myLock(lock->tryEnterLock() ? lock : nullptr) {}

  ~TryLockHolder() {
    if (myLock != nullptr) myLock->exitLock();
  }

  TryLockHolder(const TryLockHolder&) = delete;
  TryLockHolder& operator=(const TryLockHolder&) = delete;

  bool isHeld() const { return myLock != nullptr; }

 private:
  RLock* const myLock;
};

// The first parameter of a function that is meant to run without ourLock.
struct NoLock {};

// The main lock. It guards the database, the set of threads, class instrumentation, sampling and snapshot capture.
extern RLock& ourLock;
