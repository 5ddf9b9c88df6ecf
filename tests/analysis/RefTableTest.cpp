#include "analysis/RefTable.h"

#include <gmock/gmock.h>

#include <climits>

#include "support/LogCapture.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Pair;

namespace {

constexpr int CHUNK = BigIntArray64::CHUNK_SIZE;

// (index, target)
std::vector<std::pair<int, int>> refsOf(const RefTable& table, int node) {
  std::vector<std::pair<int, int>> refs;
  table.forEachRef(node, [&](int target, int index) { refs.emplace_back(index, target); });
  return refs;
}

TEST(BigIntArray64, UnwrittenElementsHaveTheDefaultValue) {
  BigIntArray64 array(-1);
  array.set(5, 7);
  array.set(INT_MAX, 8);
  EXPECT_EQ(array.get(5), 7);
  EXPECT_EQ(array.get(INT_MAX), 8);
  for (int index : {6, CHUNK, INT_MAX - 1}) EXPECT_EQ(array.get(index), -1);
  EXPECT_EQ(array.getBuffer(CHUNK, false), nullptr);
  EXPECT_THROW(array.set(-1, 0), ZFXRuntimeException);
}

TEST(RefTable, WalkCrossesChunksAndCountsTheAbsentOnes) {
  RefTable table("r", 3);
  table.createRefs(1, CHUNK - 1);
  table.createRefs(2, 3 * CHUNK);
  table.setRef(2, 7, 0);
  table.setRef(2, 8, CHUNK + 1);
  table.setRef(2, 9, 3 * CHUNK - 1);
  EXPECT_THAT(refsOf(table, 1), IsEmpty());
  EXPECT_THAT(refsOf(table, 2), ElementsAre(Pair(0, 7), Pair(CHUNK + 1, 8), Pair(3 * CHUNK - 1, 9)));
}

TEST(RefTable, NodesPastTheLastPositionGetArraysOfTheirOwn) {
  const LogCapture log;
  RefTable table("r", 5);
  table.createRefs(1, INT_MAX - 7);
  table.createRefs(2, 10);
  table.createRefs(3, 7);  // fills the chunked array exactly
  table.createRefs(4, 1);
  EXPECT_THAT(log.text(), HasSubstr("with extraRefs"));
  EXPECT_EQ(table.getRef(2, 9), 0);
  EXPECT_THAT(refsOf(table, 2), IsEmpty());

  for (int node : {2, 3, 4}) table.setRef(node, 10 * node, table.getRefCount(node) - 1);
  EXPECT_THAT(refsOf(table, 2), ElementsAre(Pair(9, 20)));
  EXPECT_THAT(refsOf(table, 3), ElementsAre(Pair(6, 30)));
  EXPECT_THAT(refsOf(table, 4), ElementsAre(Pair(0, 40)));
}

}  // namespace
