#include "analysis/SemiNca.h"

#include "foundation/Logger.h"

namespace {

constexpr int PROGRESS_STEP = 1 << 20;

}  // namespace

RSet<int> beginComputation(int nodeCount, std::span<const int> roots) {
  RSet<int> set(static_cast<int>(roots.size()));
  Logger::messageWithStats(concat("_dcc: enter: N=", nodeCount));
  for (const int root : roots) set.add(root);
  return set;
}

std::unique_ptr<RefTable> ReverseTableBuilder::finish(const RSet<int>& roots) {
  R_ASSERT(myPendingCount == 0);
  for (const int root : roots) {
    myTable->createRefs(myNodeToOrdinal[root], 1);
    myTable->setRef(myNodeToOrdinal[root], 0, 0);
  }
  return std::move(myTable);
}

void SemidominatorFinder::logStackSize() const {
  Logger::messageWithStats(concat("_dcc: 6: stack size (bytes): ", 4 * (int64_t{myPath.capacity()} + 1)));
}

// The dominator of w is the first node at or above its parent, in the dominator tree so far, whose ordinal does not
// exceed its semidominator. Climbing there step by step is quadratic on a long list whose values an array also holds.
// So each node also gets a jump pointer, spaced like the digits of a skew binary number (Myers, "An Applicative
// Random-Access Stack"), and any climb takes a logarithmic number of steps.
void findImmediateDominators(BigIntArray64Presized& idom, BigIntArray64Presized& semi, BigIntArray64Presized& scratch) {
  Logger::messageWithStats("_dcc: 7");
  const int n = idom.size();
  BigIntArray64Presized& jump = scratch;
  BigIntArray64Presized& depth = semi;  // a semidominator is read once, just before the depth is known
  jump[0] = 0;
  depth[0] = 0;

  for (int w = 1; w < n; w++) {
    const int bound = semi[w];
    int dominator = idom[w];
    while (dominator > bound) dominator = jump[dominator] >= bound ? jump[dominator] : idom[dominator];
    idom[w] = dominator;

    const int firstJump = jump[dominator];
    const int secondJump = jump[firstJump];
    const bool equallyLong = depth[dominator] - depth[firstJump] == depth[firstJump] - depth[secondJump];
    jump[w] = equallyLong ? secondJump : dominator;
    depth[w] = depth[dominator] + 1;

    if (const int done = w + 1; done % PROGRESS_STEP == 0 && done < n) {
      Logger::messageWithStats(concat("_dcc: 7: i=", done, " (", int64_t{done} * 100 / n, "%)"));
    }
  }
}

void storeByNode(const BigIntArray64Presized& idom, const BigIntArray64Presized& ordinalToNode,
                 BigIntArray64Presized& result) {
  Logger::messageWithStats("_dcc: 8");
  for (int ordinal = 0; ordinal < idom.size(); ordinal++) result[ordinalToNode[ordinal]] = ordinalToNode[idom[ordinal]];
}
