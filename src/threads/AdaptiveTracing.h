#pragma once

#include <cstdint>

// Excludes from tracing the methods that are called so often and return so quickly that measuring them distorts the
// result, together with everything they call. An exclusion is a method flag, and lasts until the filters are reloaded.
// Needs ourLock.

// Accounts for one finished call. Does nothing if ourTracingSettings has adaptive tracing off.
void addAdaptiveTracingCall(int method, int64_t timeNs);

void clearAdaptiveTracingStatistics();
