#pragma once

#include <span>

#include "analysis/ObjectStorage.h"
#include "foundation/BitSpan.h"

// The storage's side of the two files through which dominators are computed; docs/analysis.md has their formats.
// Only the included objects take part, numbered from 1 without gaps. Node 0 is a virtual root above all roots.
class NewDominatorSupport {
 public:
  static constexpr int WRITE_FAILED = -1;
  static constexpr int COUNT_NODES = -1;

  // Answers the number of nodes, node 0 included, or logs why the file could not be written and answers WRITE_FAILED.
  // Fatal if a root is not in the storage, or if an included object refers to one that is neither included nor a root.
  static int createInputFile(const RString& path, const ObjectStorage& storage, ConstBitSpan included,
                             std::span<const int> roots);

  // Stores the dominators of the included objects, which must be those that the input file was made from. nc is the
  // answer of createInputFile, or COUNT_NODES. If the file is missing, short or holds a bad value, logs that and
  // answers false; what was read until then stays stored.
  static bool readOutputFile(const RString& path, ObjectStorage& storage, ConstBitSpan included, int nc);
};
