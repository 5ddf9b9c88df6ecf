#pragma once

#include "foundation/RLock.h"

// Each discards what has been recorded of one kind, and leaves a mark that tells readers of the tables so. A recording
// that is running goes on.

void clearAllocationDataImpl(const LockHolder&);
void clearMonitorDataImpl(const LockHolder&);
