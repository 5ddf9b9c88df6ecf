/*
 * Computes immediate dominators in passes over int arrays: a depth-first search numbers the nodes,
 * the references are reversed into lists of predecessors, these yield the semidominators, and from
 * them come the dominators, which are stored by node at the end. The two member arrays and the
 * caller's result change their meaning from pass to pass, so the passes work only in this order.
 * Each reference table is dropped as soon as no later pass reads it.
 */
#include "analysis/DominatorComputerSNCA.h"

#include "analysis/SemiNca.h"
#include "foundation/Logger.h"

namespace {

struct FlatSearchStack {
  void save(int level, SearchFrame frame) {
    nodes[level] = frame.node;
    nextSlots[level] = frame.nextSlot;
  }

  SearchFrame load(int level) const { return {nodes[level], nextSlots[level]}; }

  BigIntArray64Presized& nodes;
  BigIntArray64Presized nextSlots;
};

}  // namespace

// Until the last step, the result serves as one more work array.
DominatorComputerSNCA::DominatorComputerSNCA(int nodeCount, std::unique_ptr<RefTable> refs, std::span<const int> roots,
                                             BigIntArray64Presized& result)
    : myArray1("da_1", nodeCount),
      myArray2("da_2", nodeCount),
      myNodeCount(nodeCount),
      myRoots(beginComputation(nodeCount, roots)) {
  const int reachedCount = depthFirstSearchDom(*refs, result, myArray1);
  Logger::messageWithStats(concat("_dcc: 1: n=", reachedCount));
  // The later passes run over all ordinals from 0 to nodeCount - 1, so every node must have
  // received one.
  R_ASSERT(reachedCount == nodeCount);

  // The search has left its stack in the result, but the reversal counts references there and must
  // start from zero.
  std::fill_n(result.data(), nodeCount, 0);
  Logger::messageWithStats("_dcc: 2");
  std::unique_ptr<RefTable> brt = computeBRT(*refs, result, myArray1);
  Logger::messageWithStats("_dcc: 3");
  refs.reset();
  Logger::messageWithStats("_dcc: 4");

  computeFromBRT(std::move(brt), result);
}

int DominatorComputerSNCA::depthFirstSearchDom(const RefTable& refs, BigIntArray64Presized& stack,
                                               BigIntArray64Presized& nodeToOrdinal) {
  // Only the slots need an array of their own, which is freed on return; the nodes of the stack
  // lie in the caller's array.
  FlatSearchStack frames{stack, {"dfsd", myNodeCount}};
  Logger::messageWithStats("_dcc: dfsd: 1");
  const int reachedCount = numberInPreorder(refs, myRoots, nodeToOrdinal, frames,
                                            [&](int ordinal, int parent) { myArray2[ordinal] = parent; });
  Logger::messageWithStats("_dcc: dfsd: 2");
  return reachedCount;
}

std::unique_ptr<RefTable> DominatorComputerSNCA::computeBRT(const RefTable& refs, BigIntArray64Presized& counters,
                                                            const BigIntArray64Presized& nodeToOrdinal) const {
  ReverseTableBuilder builder(counters.data(), nodeToOrdinal);
  // Node 0 has no references in the table, so it is no source here; the roots are handed to
  // finish() instead.
  for (int source = myNodeCount - 1; source >= 1; source--) {
    refs.forEachRef(source, [&](int target, int) { builder.count(target); });
  }
  builder.createTable();
  for (int source = myNodeCount - 1; source >= 1; source--) {
    refs.forEachRef(source, [&](int target, int) { builder.add(nodeToOrdinal[source], target); });
  }
  return builder.finish(myRoots);
}

void DominatorComputerSNCA::computeFromBRT(std::unique_ptr<RefTable> brt, BigIntArray64Presized& result) {
  BigIntArray64Presized semi("da_3", myNodeCount);
  BigIntArray64Presized ordinalToNode("da_4", myNodeCount);
  BigIntArray64Presized& parents = result;
  for (int i = 0; i < myNodeCount; i++) {
    parents[i] = myArray2[i];
    // The ordinal of node i must be read before the next line overwrites it with the first label.
    ordinalToNode[myArray1[i]] = i;
    myArray1[i] = semi[i] = i;
  }
  Logger::messageWithStats("_dcc: 5");

  SemidominatorFinder(myArray2, myArray1, semi).run([&](int w, auto visit) {
    BigIntArrayIterator64 predecessors;
    brt->initReferenceIterator(&predecessors, w);
    for (int v = 0; predecessors.next(v);) visit(v);
  });
  brt.reset();

  BigIntArray64Presized& idom = myArray1;
  // The parents were saved in the result because the finder has changed myArray2. Moving them over
  // the labels, which are used up, frees the result for the answer by node.
  std::copy_n(parents.data(), myNodeCount, idom.data());
  findImmediateDominators(idom, semi, myArray2);
  storeByNode(idom, ordinalToNode, result);
  Logger::messageWithStats("_dcc: exit");
}
