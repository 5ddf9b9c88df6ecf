#pragma once

#include <memory>
#include <span>

#include "analysis/RefTable.h"
#include "foundation/RSet.h"

// Computes immediate dominators in memory, within 28 bytes for each node and 8 for each reference.
// The constructor does all the work; see SemiNca.h for the terms.
class DominatorComputerSNCA {
 public:
  // `refs` holds the references of the nodes 1 to nodeCount - 1 and is freed as early as possible. Targets and roots
  // must be in range. `result`, of nodeCount elements, receives each node's dominator, 0 for a root. Fatal if there is
  // no root, or a node that no root reaches.
  DominatorComputerSNCA(int nodeCount, std::unique_ptr<RefTable> refs, std::span<const int> roots,
                        BigIntArray64Presized& result);

 private:
  int depthFirstSearchDom(const RefTable& refs, BigIntArray64Presized& stack, BigIntArray64Presized& nodeToOrdinal);
  std::unique_ptr<RefTable> computeBRT(const RefTable& refs, BigIntArray64Presized& counters,
                                       const BigIntArray64Presized& nodeToOrdinal) const;
  void computeFromBRT(std::unique_ptr<RefTable> brt, BigIntArray64Presized& result);

  BigIntArray64Presized myArray1;  // ordinals by node, then labels, then dominators by ordinal
  BigIntArray64Presized myArray2;  // parents by ordinal, then ancestors, then jump pointers
  int myNodeCount;
  RSet<int> myRoots;
};
