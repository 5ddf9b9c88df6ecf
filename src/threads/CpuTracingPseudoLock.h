#pragma once

#include "foundation/RLock.h"
#include "foundation/Relaxed.h"

// Holds back the tracing and allocation natives, which otherwise append events without a lock, to the end of the
// scope: while it is raised they take ourLock first. Scopes nest.
//
// It is a brake, not a lock. A native that has just seen it lowered still appends its one event, so nothing may rely
// on a buffer staying replayed.
class [[nodiscard]] CpuTracingPseudoLock {
 public:
  explicit CpuTracingPseudoLock(const LockHolder&) { ourLocked = true; }
  ~CpuTracingPseudoLock() { ourLocked = myWasLocked; }

  CpuTracingPseudoLock(const CpuTracingPseudoLock&) = delete;
  CpuTracingPseudoLock& operator=(const CpuTracingPseudoLock&) = delete;

  // For the natives:  LockHolder holder(CpuTracingPseudoLock::lockIfRaised());
  static RLock* lockIfRaised() { return ourLocked ? &ourLock : nullptr; }

 private:
  static inline constinit Relaxed<bool> ourLocked = false;

  const bool myWasLocked = ourLocked;
};
