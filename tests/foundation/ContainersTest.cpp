#include <gmock/gmock.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "foundation/IndexPool.h"
#include "foundation/RIntChunkMap.h"
#include "foundation/RSet.h"
#include "foundation/RStringMap.h"
#include "foundation/RStringSet.h"

using testing::ElementsAre;

namespace {

// Long enough for a heap block, so that the sanitizers see every construction and destruction.
RString textFor(unsigned number) {
  return concat("a text that does not fit inline ", number);
}

TEST(RVector, AgreesWithAModelUnderRandomOperations) {
  std::mt19937 random(1);
  RVector<RString> vector;
  std::vector<RString> model;
  for (int step = 0; step < 20000; step++) {
    const RString text = textFor(step);
    const int at = random() % (model.size() + 1);
    const int to = at + random() % (model.size() - at + 1);
    switch (random() % 12) {
      case 0:
        vector.removeRange(at, to);
        model.erase(model.begin() + at, model.begin() + to);
        break;
      case 1:
        vector.insert(at, text);
        model.insert(model.begin() + at, text);
        break;
      case 2:
        vector.insert(at, std::vector(3, text));
        model.insert(model.begin() + at, 3, text);
        break;
      case 3:
        vector.resize(to + 1);
        model.resize(to + 1);
        break;
      case 4: {
        RVector<RString> copy;
        copy = vector;
        RVector<RString> moved(std::move(copy));
        vector = std::move(moved);
        break;
      }
      case 5:
        vector.push(text);
        ASSERT_EQ(vector.pop(), text);
        break;
      default:
        vector.push(text);
        model.push_back(text);
    }
    ASSERT_TRUE(std::ranges::equal(vector, model)) << "at step " << step;
  }
}

TEST(RVector, RefusesWhatLiesOutside) {
  RVectorSafe<int> three{1, 2, 3};
  EXPECT_THROW(three.get(3), ZFXRuntimeException);
  EXPECT_THROW(three[-1], ZFXRuntimeException);
  EXPECT_THROW(three.set(3, 0), ZFXRuntimeException);
  EXPECT_THROW(three.removeRange(1, 4), ZFXRuntimeException);
  EXPECT_THROW(three.removeRange(2, 1), ZFXRuntimeException);
  EXPECT_THROW(RVector<int>().pop(), ZFXRuntimeException);
  EXPECT_THROW(RVector<int>(0), ZFXRuntimeException);
  EXPECT_THAT(three, ElementsAre(1, 2, 3));

  EXPECT_EQ(RPresizedVector<int>(3).get(2), 0);
  EXPECT_THROW(RPresizedVector<int>(3).get(3), ZFXRuntimeException);
  EXPECT_THROW(RPresizedVector<int>(-1), ZFXRuntimeException);
  EXPECT_THROW(RPresizedVector<int>(0x20000000), std::bad_alloc);
}

TEST(RVector, SortsTextsBySignedBytes) {
  RVectorSafe<RString> texts{"b", "ab", "a", "B", "a\xe9"};
  texts.sort();
  EXPECT_THAT(texts, ElementsAre("B", "a\xe9", "a", "ab", "b"));
}

TEST(RMap, AgreesWithAModelUnderRandomOperations) {
  std::mt19937 random(2);
  RMap<long long, RString> map(1);
  std::map<long long, RString> model;
  for (int step = 1; step <= 100000; step++) {
    const long long key = (static_cast<long long>(random() % 700) - 350) << (random() % 2 * 32);
    switch (random() % 4) {
      case 0:
        map.put(key, model[key] = textFor(step));
        break;
      case 1:
        ASSERT_EQ(map.getOrInsert(key), model[key]);
        break;
      case 2:
        ASSERT_EQ(map.remove(key), model[key]);
        model.erase(key);
        break;
      default:
        ASSERT_EQ(map.contains(key), model.contains(key));
    }
    if (step % 10000 == 0) {
      std::map<long long, RString> walked;
      for (auto [k, value] : map) walked[k] = value;
      ASSERT_EQ(walked, model);
      ASSERT_EQ(map.size(), std::ssize(model));
    }
  }
}

TEST(RMap, GrowsThroughThePrimesAndClearsToItsFirstCapacity) {
  RMap<int, int> map(0);
  std::vector<int> capacities{map.capacity()};
  for (int key = 0; key < 500; key++) {
    map.put(key, key);
    if (map.capacity() != capacities.back()) capacities.push_back(map.capacity());
  }
  EXPECT_THAT(capacities, ElementsAre(3, 7, 17, 37, 79, 163, 331, 673, 1361));
  map.clearMap();
  EXPECT_EQ(map.capacity(), 3);
  EXPECT_FALSE(map.contains(1));
  EXPECT_THROW(PrimeFinder::nextPrime(int64_t{PrimeFinder::LARGEST_PRIME} + 1), std::bad_alloc);
}

TEST(RMap, KeepsItsCapacityUnderChurn) {
  RMap<int, int> map(100);
  for (int key = 0; key < 100000; key++) {
    map.put(key, key);
    map.remove(key - 50);
  }
  EXPECT_EQ(map.capacity(), 137);
  EXPECT_EQ(map.size(), 50);
}

TEST(RMap, ComparesCStringsByContents) {
  const char first[] = "same", second[] = "same";
  RMap<const char*, int> map;
  map.put(first, 1);
  EXPECT_EQ(map.get(second), 1);
  EXPECT_EQ(rmap_hashCode("ab"), 3105);
  EXPECT_EQ(rmap_hashCode("\xff"), -1);
}

TEST(RSet, IsWalkedInSlotOrder) {
  const auto walk = [](std::initializer_list<int> keys) {
    RSet<int> set(10);
    for (int key : keys) set.add(key);
    std::vector<int> order;
    for (int key : set) order.push_back(key);
    return order;
  };
  EXPECT_THAT(walk({14, 3, 14}), ElementsAre(14, 3));
  EXPECT_THAT(walk({3, 14}), ElementsAre(3, 14));
  EXPECT_THROW(RSet<int>().contains(0), ZFXRuntimeException);
}

TEST(IndexPool, ReusesTheLastReleasedIndexFirst) {
  IndexPool pool(1);
  const auto takeThree = [&] { return std::vector{pool.nextIndex(), pool.nextIndex(), pool.nextIndex()}; };
  EXPECT_THAT(takeThree(), ElementsAre(1, 2, 3));
  pool.releaseIndex(2);
  pool.releaseIndex(3);
  EXPECT_EQ(pool.peekNextIndex(), 3);
  EXPECT_THAT(takeThree(), ElementsAre(3, 2, 4));
  pool.releaseIndex(4);
  pool.clearIndexPool();
  EXPECT_THAT(takeThree(), ElementsAre(1, 2, 3));
}

// The one thread-safe use: readers without the lock while the holder adds records far enough apart to make the
// directory grow again and again. The sanitizers see any read of a freed directory.
TEST(RIntChunkMap, CanBeReadWithoutTheLockWhileItsDirectoryGrows) {
  constexpr int ROUNDS = 100;
  constexpr int CHUNKS = 4096;  // 12 replacements of a directory that starts with one chunk
  constexpr int READERS = 3;
  for (int round = 0; round < ROUNDS; round++) {
    RIntChunkMap<int> map(1);
    std::atomic<int> written = 0;  // the chunks whose first record has its value
    std::atomic<int> faults = 0;
    std::vector<std::thread> readers;
    for (int reader = 0; reader < READERS; reader++) {
      readers.emplace_back([&, reader] {
        std::minstd_rand random(round * READERS + reader);
        for (int known = 0; (known = written.load(std::memory_order_acquire)) < CHUNKS;) {
          const int chunk = static_cast<int>(random() % (known + 1));
          const int* record = map.find(chunk * RIntChunkMap<int>::CHUNK_SIZE);
          if (chunk < known && (record == nullptr || *record != chunk + 1)) faults++;
          if (map.find(INT_MAX) != nullptr) faults++;
        }
      });
    }
    for (int chunk = 0; chunk < CHUNKS; chunk++) {
      *map.getPtr(chunk * RIntChunkMap<int>::CHUNK_SIZE, true) = chunk + 1;
      written.store(chunk + 1, std::memory_order_release);
    }
    for (std::thread& reader : readers) reader.join();
    ASSERT_EQ(faults, 0) << "round " << round;
    EXPECT_EQ(map.getEndIndex(), CHUNKS * RIntChunkMap<int>::CHUNK_SIZE);
  }
}

TEST(RStringMap, KeepsTheOrderOfFirstInsertion) {
  RStringMap<int> map(1);
  map.put("a", 2);
  map.put("b", 3);
  map.put("a", 4);
  EXPECT_EQ(map.keyAt(0), "a");
  EXPECT_EQ(map.get("absent"), 1);
  EXPECT_EQ(map.remove("absent"), 1);
  EXPECT_EQ(map.remove("a"), 4);
  EXPECT_EQ(map.valueAt(0), 3);
  EXPECT_THROW(map.keyAt(1), ZFXRuntimeException);
}

TEST(RStringSet, TellsApartTextsWithOneHash) {
  RStringSet set(10);
  for (const char* text : {"Aa", "BB", ""}) {
    EXPECT_TRUE(set.add(text));
    EXPECT_FALSE(set.add(text));
  }
  EXPECT_EQ(set.count(), 3);
  EXPECT_FALSE(set.contains("C#"));
}

}  // namespace
