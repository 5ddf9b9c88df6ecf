#pragma once

#include <jni.h>

#include <optional>

#include "foundation/RLock.h"
#include "foundation/RVector.h"
#include "platform/JvmtiReferences.h"

// Keeps the other Java threads still to the end of the scope, if the JVM lets us. Needs ourLock, so that no thread
// stops while it holds that.
//
// Some run on all the same: virtual threads, threads that start meanwhile, and any that the JVM refuses to suspend.
class [[nodiscard]] SuspendedThreads {
 public:
  SuspendedThreads(const LockHolder&, JNIEnv* env);

  SuspendedThreads(const SuspendedThreads&) = delete;
  SuspendedThreads& operator=(const SuspendedThreads&) = delete;

 private:
  // A member of its own, so that it also resumes when the constructor fails half-way.
  struct Suspensions {
    ~Suspensions();
    RVector<jthread> threads;
  };

  std::optional<LiveThreads> myLiveThreads;  // owns the references
  Suspensions mySuspensions;
};
