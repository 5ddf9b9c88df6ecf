#include <gmock/gmock.h>

#include <random>

#include "support/ScopedDatabase.h"

namespace {

constexpr int OLDEST = 1;

TEST(ThreadFrameIndexTest, GivesAPairOneRowAndAllocatesOnlyForIt) {
  ScopedDatabase db;
  ThreadFrameIndex& index = db->myThreadFrameIndex;
  const int64_t emptyBytes = index.getAllocatedBytes();
  EXPECT_EQ(index.getTFI(3, 5000, false), -1);
  index.changeThread(3, OLDEST);
  EXPECT_EQ(index.getAllocatedBytes(), emptyBytes);

  EXPECT_EQ(index.getTFI(3, 5000, true), 1);
  EXPECT_EQ(index.getTFI(3, 5000, true), 1);
  EXPECT_EQ(index.getTFI(3, 5001, false), -1);
  EXPECT_EQ(index.getTFI(3, 1 << 20, false), -1);
  EXPECT_EQ(index.getTFI(2, 5000, false), -1);
  EXPECT_EQ(index.getAllocatedBytes() - emptyBytes, static_cast<int64_t>(30 * sizeof(void*) + 1024));
  EXPECT_THROW(index.getTFI(-1, 1, true), ZFXRuntimeException);

  index.changeThread(3, OLDEST);
  EXPECT_THAT(db.image().threadFrames, testing::IsEmpty());
  EXPECT_EQ(index.getTFI(2, 0, true), 1);
  index.clearThreadFrameIndex();
  EXPECT_EQ(index.getAllocatedBytes(), emptyBytes);
}

// Slots and indexes are reused all the time here, which is where a fold could lose or double a total.
TEST(ThreadFrameIndexTest, FoldingMovesEveryTotalToTheTargetThread) {
  using Totals = std::array<int64_t, 5>;
  using Model = std::map<std::pair<int, int>, Totals>;  // by slot and frame
  ScopedDatabase db;
  Model model;
  std::mt19937 random(11);

  for (int step = 1; step <= 5000; step++) {
    const int slot = OLDEST + 1 + static_cast<int>(random() % 14);
    const int frame = static_cast<int>(random() % 30) * 100;
    if (step % 25 == 0) {
      db->myThreadFrameIndex.changeThread(slot, OLDEST);
      for (auto entry = model.lower_bound({slot, 0}); entry != model.end() && entry->first.first == slot;) {
        for (size_t i = 0; i < 5; i++) model[{OLDEST, entry->first.second}][i] += entry->second[i];
        entry = model.erase(entry);
      }
      db.send();
      continue;
    }
    const int tfi = db->myThreadFrameIndex.getTFI(slot, frame, true);
    Totals& totals = model[{slot, frame}];
    if (random() % 2 == 0) {
      CpuProfilingRecord& row = db->myCpuProfilingTable.changeRow(tfi);
      row.myTimeNs += step, row.myInvocationCount += 1;
      totals[0] += step, totals[1] += 1;
    } else {
      AllocInfoRecord& row = db->myAllocInfoTable.changeRow(tfi);
      row.myObjectCount += 1, row.myByteCount += step, row.myCollectedAgeMs += 3;
      totals[2] += 1, totals[3] += step, totals[4] += 3;
    }
  }

  const TableImage& image = db.image();
  Model seen;
  const auto totalsOf = [&](int tfi) -> Totals& {
    return seen[{image.threadFrames.at(tfi).tfiSlot, image.threadFrames.at(tfi).frame}];
  };
  for (const auto& [tfi, row] : image.cpuProfiling) {
    totalsOf(tfi)[0] = row.timeNs;
    totalsOf(tfi)[1] = row.invocationCount;
  }
  for (const auto& [tfi, row] : image.allocInfo) {
    totalsOf(tfi)[2] = row.objectCount;
    totalsOf(tfi)[3] = row.byteCount;
    totalsOf(tfi)[4] = row.collectedAgeMs;
  }
  EXPECT_EQ(seen, model);
  EXPECT_EQ(image.threadFrames.size(), model.size());
}

}  // namespace
