#pragma once

#include <memory>
#include <span>

#include "analysis/RefTable.h"
#include "foundation/RSet.h"
#include "platform/TemporaryFile.h"

// Computes the same as DominatorComputerSNCA within 16 bytes for each node and 4 for each reference, by keeping what
// is read only front to back in three temporary files. The constructor does all the work, and leaves no file behind
// however it ends.
class DominatorComputerSNCA_LowMem {
 public:
  // `inputPath` is the file that `refs` was read from; it is read twice more. An empty `tmpDir` means /tmp. Any
  // failure of a file is fatal. For the rest see DominatorComputerSNCA.
  DominatorComputerSNCA_LowMem(const RString& inputPath, int nodeCount, std::unique_ptr<RefTable> refs,
                               std::span<const int> roots, BigIntArray64Presized& result, const RString& tmpDir);

 private:
  int depthFirstSearchDom(const RefTable& refs, BigIntArray64Presized& nodeToOrdinal);
  void writeOrdinals(const BigIntArray64Presized& nodeToOrdinal);
  void computeBRT(const RString& inputPath, const BigIntArray64Presized& nodeToOrdinal);
  std::unique_ptr<RefTable> reverseInput(const RString& inputPath, const BigIntArray64Presized& nodeToOrdinal) const;
  BigIntArray64Presized computeByOrdinal(BigIntArray64Presized& semi) const;
  void readParents(BigIntArray64Presized& parents) const;
  BigIntArray64Presized readOrdinalToNode() const;

  int myNodeCount;
  RSet<int> myRoots;
  RString myPathPrefix;
  TemporaryFile myParentFile;   // the parent of each ordinal
  TemporaryFile myOrdinalFile;  // the ordinal of each node
  TemporaryFile myBrtFile;      // from the last ordinal down to 1: the number of predecessors, and those
};
