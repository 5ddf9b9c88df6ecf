#pragma once

#include <memory>
#include <span>

#include "analysis/RefTable.h"
#include "foundation/BitSpan.h"
#include "foundation/RSet.h"

// The steps of the Semi-NCA dominator algorithm (Georgiadis, Tarjan and Werneck, "Finding Dominators in Practice"),
// shared by the computation in memory and the one with files. Nothing recurses.
//
// Nodes are numbered 0 to N - 1, and node 0 is a virtual root with an edge to each real root. A node's ordinal is its
// place in the preorder of a depth-first search; node 0 has the ordinal 0.

// Logs the start of a computation and answers its roots as a set. Fatal if there are none.
RSet<int> beginComputation(int nodeCount, std::span<const int> roots);

// One level of the depth-first search.
struct SearchFrame {
  int node;
  int nextSlot;
};

// Numbers the nodes that the roots reach, and answers how many there are, node 0 included. Calls
// found(ordinal, parent's ordinal) for each, in the order of their ordinals. The stack keeps the levels above the
// current one, through save(level, frame) and load(level).
template <typename Stack, typename Found>
int numberInPreorder(const RefTable& refs, const RSet<int>& roots, BigIntArray64Presized& nodeToOrdinal, Stack& stack,
                     Found found) {
  // A bit for each node stays in the cache, where the ordinals do not.
  RPresizedVector<int> visitedWords(BitSpan::wordsFor(nodeToOrdinal.size()));
  const BitSpan visited(visitedWords);
  int next = 0;
  const auto enter = [&](int node, int parent) {
    if (!visited.add(node)) return false;
    nodeToOrdinal[node] = next;
    found(next++, nodeToOrdinal[parent]);
    return true;
  };

  enter(0, 0);
  for (const int root : roots) {
    if (!enter(root, 0)) continue;
    SearchFrame top{root, 0};
    for (int level = 0; level >= 0;) {
      if (top.nextSlot >= refs.getRefCount(top.node)) {
        if (--level >= 0) top = stack.load(level);
      } else if (const int target = refs.getRef(top.node, top.nextSlot++); enter(target, top.node)) {
        // A node without further slots need not be returned to, so a chain costs no stack.
        if (top.nextSlot < refs.getRefCount(top.node)) stack.save(level++, top);
        top = {target, 0};
      }
    }
  }
  return next;
}

// Builds the reverse table "brt", which lists for each ordinal the ordinals of its predecessors. It is shown every
// reference twice: first through count() and then, after createTable(), through add(). A list fills from its end.
class ReverseTableBuilder {
 public:
  // The counters, one for each node, must be 0, and are 0 again at the end.
  ReverseTableBuilder(int* counters, const BigIntArray64Presized& nodeToOrdinal)
      : myCounters(counters), myNodeToOrdinal(nodeToOrdinal) {}

  void count(int target) {
    myCounters[target]--;
    myPendingCount++;
  }

  void createTable() { myTable = std::make_unique<RefTable>("brt", myNodeToOrdinal.size()); }

  // Fatal if the reference was not counted.
  void add(int sourceOrdinal, int target) {
    int& remaining = myCounters[target];
    const int ordinal = myNodeToOrdinal[target];
    if (remaining < 0) {
      remaining = -remaining;
      myTable->createRefs(ordinal, remaining);
    }
    R_ASSERT(remaining > 0);
    myTable->setRef(ordinal, sourceOrdinal, --remaining);
    myPendingCount--;
  }

  // Makes node 0 the only predecessor of each root. Fatal if a counted reference was not added.
  std::unique_ptr<RefTable> finish(const RSet<int>& roots);

 private:
  int* myCounters;  // minus the number of references to the node, then the number still to be added
  const BigIntArray64Presized& myNodeToOrdinal;
  std::unique_ptr<RefTable> myTable;
  int64_t myPendingCount = 0;
};

// Finds semidominators. All three arrays are indexed by ordinal. At the start `ancestor` holds the parents, and the
// others each ordinal itself; at the end only `semi` means anything.
class SemidominatorFinder {
 public:
  SemidominatorFinder(BigIntArray64Presized& ancestor, BigIntArray64Presized& label, BigIntArray64Presized& semi)
      : myAncestor(ancestor), myLabel(label), mySemi(semi) {}

  // forEachPredecessor(w, visit) is called for w from N - 1 down to 1, and calls visit with each predecessor of w.
  template <typename Predecessors>
  void run(Predecessors forEachPredecessor) {
    for (int w = mySemi.size() - 1; w >= 1; w--) {
      int semi = w;
      forEachPredecessor(w, [&](int v) {
        if (v > w) compressPath(w, v);
        semi = std::min(semi, v > w ? myLabel[v] : v);
      });
      mySemi[w] = myLabel[w] = semi;
    }
    logStackSize();
  }

 private:
  // Points v and its ancestors above the bound at the first ancestor that is not, and gives each the smallest label
  // on its way there.
  void compressPath(int bound, int v) {
    int top = v;
    for (; myAncestor[top] > bound; top = myAncestor[top]) myPath.push(top);
    while (!myPath.isEmpty()) {
      const int below = myPath.pop();
      myLabel[below] = std::min(myLabel[below], myLabel[top]);
      myAncestor[below] = myAncestor[top];
      top = below;
    }
  }

  void logStackSize() const;

  BigIntArray64Presized& myAncestor;
  BigIntArray64Presized& myLabel;
  BigIntArray64Presized& mySemi;
  RVector<int, 1024> myPath;
};

// Turns `idom` from each ordinal's parent into its immediate dominator. Overwrites `semi` and `scratch`.
void findImmediateDominators(BigIntArray64Presized& idom, BigIntArray64Presized& semi, BigIntArray64Presized& scratch);

// Translates the dominators from ordinals to node numbers.
void storeByNode(const BigIntArray64Presized& idom, const BigIntArray64Presized& ordinalToNode,
                 BigIntArray64Presized& result);
