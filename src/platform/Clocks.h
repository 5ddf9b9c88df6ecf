#pragma once

#include <cstdint>

#include "foundation/RString.h"

// Time sources. Any thread, no lock of ours; failures show in the result only.

constexpr int64_t NS_PER_MS = 1'000'000;
constexpr int64_t NS_PER_SECOND = 1'000'000'000;

// Monotonic nanoseconds without a fixed origin. Never decreases, across all threads.
int64_t getTimeNs();

// The same clock without the process-wide maximum, which traced threads would contend for.
int64_t getTimeNsForTracing();

// Names the clock in use: "monotonic_raw", "monotonic" or "warning: non-monotonic".
RString getTimeNsInfo();

// Wall clock, in milliseconds since the epoch.
int64_t getCurrentTimeMs();

// Local time, as 20240131 and as 2024-01-31 23:59:59.999.
RString getCurrentDateAsYYYYMMDD();
RString getCurrentDateTimeVerbose();

// The kernel's id of the calling thread.
int64_t getCurrentThreadNativeID();

int64_t getCurrentThreadCpuTimeNs();           // -1 on failure
int64_t getThreadCpuTimeNs(int64_t nativeID);  // a thread of this process; 0 on failure, as when it has ended
int64_t getProcessCpuTimeNs(bool systemOnly);  // -1 on failure
int64_t getSystemCpuTimeNs(bool systemOnly);   // on Linux, the same as getProcessCpuTimeNs
int64_t getOtherProcessCpuTimeNs(int pid);     // -1 on failure

void r_sleep_ms(int ms);

// The steps behind the two clocks. Both move process-wide state.

// Turns readings of a clock that may jump into a time that starts at 0 and advances by 1 ns to 180 s a reading.
int64_t emulateMonotonicTimeNs(int64_t readingNs);
// Raises the process-wide maximum to the candidate, and answers a value that the maximum has held.
int64_t ensureNonDescendingTimeNs(int64_t candidateNs);
