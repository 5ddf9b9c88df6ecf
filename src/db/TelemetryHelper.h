#pragma once

#include <cstdint>

#include "foundation/RString.h"

// Records in the "snapshot" table that a snapshot or a heap dump was written. Takes ourLock.
void addSnapshotInfo(const RString& name, int64_t flags);
