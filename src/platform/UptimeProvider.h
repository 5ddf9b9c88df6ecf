#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/RLock.h"
#include "platform/Clocks.h"

// The time since the library was loaded, in which the agent states all its timestamps.
// Never moves backwards. Read from any thread without a lock.
class UptimeProvider {
 public:
  int64_t getUptimeNs() const { return getTimeNs() - myStartNs.load(std::memory_order_relaxed); }
  int64_t getUptimeMs() const { return getUptimeNs() / NS_PER_MS; }

  // Jumps forward to the reference, if that is ahead, and logs the difference. Needs ourLock.
  void correctUptimeMs(const LockHolder&, int64_t referenceMs);

 private:
  std::atomic<int64_t> myStartNs{getTimeNs()};
};

extern UptimeProvider ourUptimeProvider;
