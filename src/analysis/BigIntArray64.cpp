/*
 * Holds the costlier parts of the int tables: adding a chunk to the sparse array at the first
 * write into it, and allocating a whole array between two log lines.
 */
#include "analysis/BigIntArray64.h"

#include "foundation/Logger.h"

namespace {

constexpr int INTS_PER_MB = (1 << 20) / sizeof(int);

RPresizedVector<int> allocateLogged(const RString& name, int size) {
  Logger::messageWithStats(concat("BIA_P=", name, " size=", size, " (", size / INTS_PER_MB, " MB)"));
  if (size < 0) throw std::bad_alloc();
  RPresizedVector<int> elements(size);
  Logger::messageWithStats(concat("BIA_P=", name, " done"));
  return elements;
}

}  // namespace

int* BigIntArray64::createChunk(int index) {
  R_ASSERT(index >= 0);
  const int number = index / CHUNK_SIZE;
  // Only the list of pointers grows to reach the chunk: in an empty array, index 3,000,000 has
  // number 2, so three slots but one chunk are allocated.
  if (number >= myChunks.size()) myChunks.resize(number + 1);

  RawArray<int> chunk = allocateRaw<int>(CHUNK_SIZE, myDefaultValue == 0 ? Fill::Zero : Fill::None);
  if (myDefaultValue != 0) std::fill_n(chunk.get(), CHUNK_SIZE, myDefaultValue);
  myChunks[number] = std::move(chunk);
  return myChunks[number].get();
}

BigIntArray64Presized::BigIntArray64Presized(const RString& name, int size) : myElements(allocateLogged(name, size)) {}
