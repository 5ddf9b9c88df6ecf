#include "platform/UptimeProvider.h"

#include <algorithm>
#include <limits>

#include "foundation/Logger.h"

UptimeProvider ourUptimeProvider;

void UptimeProvider::correctUptimeMs(const LockHolder&, int64_t referenceMs) {
  // About 146 years. Beyond it the nanoseconds could overflow, and the uptime would jump back.
  constexpr int64_t MAX_REFERENCE_MS = std::numeric_limits<int64_t>::max() / 2 / NS_PER_MS;

  Logger::message("Uptime correction will be performed (it's the last log entry with non-corrected timestamp)...");
  const int64_t diffMs = std::clamp(referenceMs, -MAX_REFERENCE_MS, MAX_REFERENCE_MS) - getUptimeMs();
  if (diffMs > 0) {
    myStartNs -= diffMs * NS_PER_MS;
  }
  Logger::message(concat("Uptime corrected: etalon=", referenceMs, "ms diff=", diffMs, "ms"));
}
