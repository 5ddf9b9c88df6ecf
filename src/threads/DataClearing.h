#pragma once

#include "foundation/RLock.h"

// Each discards what has been recorded of one kind, and leaves a mark that tells readers of the tables so. A recording
// that is running goes on. For allocations and monitors see recording/RecordingClearing.h.

void clearCpuDataImpl(const LockHolder&);
void clearChartsDataImpl(const LockHolder&);
