#pragma once

#include <span>

#include "analysis/ObjectStorage.h"

// Stores, for every object that the roots reach, the fewest references that lead to it from a root. Other objects keep
// the depth that they had. A root that is not in the storage is fatal.
void calculateDepthToGcRoot(ObjectStorage& storage, std::span<const int> roots);
