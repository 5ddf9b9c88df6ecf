/*
 * Computes immediate dominators with fewer arrays in memory, by moving data between passes through
 * three temporary files. The search writes the parents, the ordinals are saved from the result
 * array, and the input file is read again to build the predecessor lists, which go to a file as
 * well. The last passes then work by ordinal on three arrays, one of them the caller's result, and
 * read the files from front to back. Writers and readers of a file share no index, so the order in
 * which values are written is part of the contract between the methods.
 */
#include "analysis/DominatorComputerSNCA_LowMem.h"

#include <climits>

#include "analysis/FileHolders.h"
#include "analysis/SemiNca.h"
#include "foundation/Logger.h"
#include "platform/Clocks.h"
#include "platform/Paths.h"

namespace {

// Grows with the depth of the search, not with the graph.
struct ChunkedSearchStack {
  void save(int level, SearchFrame frame) {
    // Level 3 takes positions 6 and 7. Since a chunk has an even size, both halves of a frame lie
    // in the same chunk.
    frames.set(2 * level, frame.node);
    frames.set(2 * level + 1, frame.nextSlot);
  }

  SearchFrame load(int level) const { return {frames.get(2 * level), frames.get(2 * level + 1)}; }

  BigIntArray64 frames;
};

// Reads a count and that many nodes or ordinals.
template <typename Visit>
void readList(FileReaderHolder& file, int nodeCount, Visit visit) {
  // The count may be any non-negative int, but each listed value must be below nodeCount because
  // it serves as an array index. Anything else is fatal inside read().
  for (int remaining = file.read(INT_MAX); remaining > 0; remaining--) visit(file.read(nodeCount - 1));
}

// Besides comparing the count with the one the arrays were sized for, this moves the reader to the
// first record.
void skipNodeCount(FileReaderHolder& input, int expected) {
  const int nodeCount = input.read(INT_MAX);
  R_ASSERT(nodeCount == expected);
}

}  // namespace

// Until the last step, the result serves as a work array.
DominatorComputerSNCA_LowMem::DominatorComputerSNCA_LowMem(const RString& inputPath, int nodeCount,
                                                           std::unique_ptr<RefTable> refs, std::span<const int> roots,
                                                           BigIntArray64Presized& result, const RString& tmpDir)
    : myNodeCount(nodeCount),
      myRoots(beginComputation(nodeCount, roots)),
      myPathPrefix(getTempFilePath(tmpDir, concat("zfxtmp_", getTimeNs() / NS_PER_MS))) {
  const int reachedCount = depthFirstSearchDom(*refs, result);
  Logger::messageWithStats(concat("_dcc: 1: n=", reachedCount));
  // The reversal takes the references from the input file, so the table can go before the counters
  // and the reversed table are allocated.
  refs.reset();
  R_ASSERT(reachedCount == nodeCount);

  Logger::messageWithStats("_dcc: 2");
  // The ordinals must be in their file before computeByOrdinal() reuses the result for
  // semidominators. Until then computeBRT() still looks them up in memory.
  writeOrdinals(result);
  Logger::messageWithStats("_dcc: 3");
  computeBRT(inputPath, result);
  Logger::messageWithStats("_dcc: 4");

  const BigIntArray64Presized idom = computeByOrdinal(result);
  storeByNode(idom, readOrdinalToNode(), result);
  for (TemporaryFile* file : {&myParentFile, &myBrtFile, &myOrdinalFile}) file->remove();
  Logger::messageWithStats("_dcc: exit");
}

int DominatorComputerSNCA_LowMem::depthFirstSearchDom(const RefTable& refs, BigIntArray64Presized& nodeToOrdinal) {
  Logger::messageWithStats("_dcc: dfsd: 1 begin");
  Logger::messageWithStats("_dcc: dfsd: 2 begin");
  ChunkedSearchStack stack;
  Logger::messageWithStats("_dcc: dfsd: 3 begin");
  myParentFile = TemporaryFile(myPathPrefix, "_parent.tmp");
  FileWriterHolder parents(myParentFile);

  Logger::messageWithStats("_dcc: dfsd: 4 begin");
  const int reachedCount =
      numberInPreorder(refs, myRoots, nodeToOrdinal, stack, [&](int, int parent) { parents.write(parent); });
  Logger::messageWithStats("_dcc: dfsd: 4 end");

  Logger::messageWithStats("_dcc: dfsd: 3 end");
  parents.close();
  Logger::messageWithStats("_dcc: dfsd: 2 end");
  stack.frames = BigIntArray64();
  Logger::messageWithStats("_dcc: dfsd: 1 end");
  return reachedCount;
}

void DominatorComputerSNCA_LowMem::writeOrdinals(const BigIntArray64Presized& nodeToOrdinal) {
  myOrdinalFile = TemporaryFile(myPathPrefix, "_node2ordinal.tmp");
  FileWriterHolder ordinals(myOrdinalFile);
  for (int node = 0; node < myNodeCount; node++) ordinals.write(nodeToOrdinal[node]);
  ordinals.close();
}

void DominatorComputerSNCA_LowMem::computeBRT(const RString& inputPath, const BigIntArray64Presized& nodeToOrdinal) {
  const std::unique_ptr<RefTable> brt = reverseInput(inputPath, nodeToOrdinal);
  myBrtFile = TemporaryFile(myPathPrefix, "_brt.tmp");
  FileWriterHolder lists(myBrtFile);
  // The lists carry no ordinal, and computeByOrdinal() ignores the one it is asked for. So they
  // must lie in the order of the finder's requests: with three nodes, first the count and
  // predecessors of 2, then those of 1.
  for (int w = myNodeCount - 1; w >= 1; w--) {
    const int count = brt->getRefCount(w);
    lists.write(count);
    for (int i = 0; i < count; i++) lists.write(brt->getRef(w, i));
  }
  lists.close();
  Logger::messageWithStats("_dcc: brt: 4");
}

std::unique_ptr<RefTable> DominatorComputerSNCA_LowMem::reverseInput(const RString& inputPath,
                                                                     const BigIntArray64Presized& nodeToOrdinal) const {
  FileReaderHolder input(inputPath);
  skipNodeCount(input, myNodeCount);
  RPresizedVector<int> counters(myNodeCount);
  ReverseTableBuilder builder(counters.data(), nodeToOrdinal);
  Logger::messageWithStats("_dcc: brt: 1");
  // The sources must ascend here, since a record in the input is known only by its position.
  for (int source = 1; source < myNodeCount; source++) {
    readList(input, myNodeCount, [&](int target) {
      // A zero passes the range check in readList(), but node 0 gets no predecessors. Both passes
      // must skip it alike, or the lists would not match their counted sizes.
      if (target != 0) builder.count(target);
    });
  }

  input.rewind();
  skipNodeCount(input, myNodeCount);
  builder.createTable();
  Logger::messageWithStats("_dcc: brt: 2");
  for (int source = 1; source < myNodeCount; source++) {
    readList(input, myNodeCount, [&](int target) {
      if (target != 0) builder.add(nodeToOrdinal[source], target);
    });
  }
  Logger::messageWithStats("_dcc: brt: 3");
  return builder.finish(myRoots);
}

// Answers the immediate dominators by ordinal.
BigIntArray64Presized DominatorComputerSNCA_LowMem::computeByOrdinal(BigIntArray64Presized& semi) const {
  // Together with semi, which is the caller's result, these are the three arrays of the last
  // passes.
  BigIntArray64Presized tree("da_1", myNodeCount);
  BigIntArray64Presized labels("da_2", myNodeCount);
  readParents(tree);
  for (int i = 0; i < myNodeCount; i++) labels[i] = semi[i] = i;
  Logger::messageWithStats("_dcc: 5");

  FileReaderHolder lists(myBrtFile);
  SemidominatorFinder(tree, labels, semi).run([&](int, auto visit) { readList(lists, myNodeCount, visit); });

  readParents(tree);  // path compression has flattened it
  // The labels have served their purpose, so their array is lent out as work space; the dominators
  // replace the parents in tree.
  findImmediateDominators(tree, semi, labels);
  return tree;
}

void DominatorComputerSNCA_LowMem::readParents(BigIntArray64Presized& parents) const {
  FileReaderHolder file(myParentFile);
  // Ordinal 0 has no real parent, and the limit of 0 accepts nothing but 0.
  parents[0] = file.read(0);
  // Every climb ends because a parent comes before its child.
  for (int ordinal = 1; ordinal < myNodeCount; ordinal++) parents[ordinal] = file.read(ordinal - 1);
}

BigIntArray64Presized DominatorComputerSNCA_LowMem::readOrdinalToNode() const {
  BigIntArray64Presized ordinalToNode("da_3", myNodeCount);
  FileReaderHolder file(myOrdinalFile);
  // Turns the file around: if its third value is 7, node 2 has ordinal 7 and ordinalToNode[7]
  // becomes 2.
  for (int node = 0; node < myNodeCount; node++) ordinalToNode[file.read(myNodeCount - 1)] = node;
  return ordinalToNode;
}
