#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <utility>

#include "foundation/Failure.h"
#include "foundation/RawMemory.h"

// A sparse array, indexed by a non-negative int. Records live in chunks of 256, which are allocated on first need,
// filled with the default record and never moved, so the address of a record holds until clear().
//
// A slot counts as absent while it has the default record's `myStamp` or, if it is a plain value, equals the default.
// Running out of memory throws std::bad_alloc and loses nothing. Not thread-safe.
template <typename Record>
class RIntChunkMap {
 public:
  static constexpr int CHUNK_BITS = 8;
  static constexpr int CHUNK_SIZE = 1 << CHUNK_BITS;

  // A long directory costs no memory until it is used.
  explicit RIntChunkMap(int chunkCount, Record defaultRecord = Record())
      : myChunks(allocateRaw<Record*>(chunkCount, Fill::Zero)),
        myChunkCount(chunkCount),
        myReservedChunks(chunkCount),
        myDefault(std::move(defaultRecord)) {}

  RIntChunkMap(const RIntChunkMap&) = delete;
  RIntChunkMap& operator=(const RIntChunkMap&) = delete;
  ~RIntChunkMap() { clear(); }

  // The indexes that the directory covers.
  int getFirstIndex() const { return 0; }
  int getEndIndex() const { return static_cast<int>(std::min<int64_t>(int64_t{myChunkCount} * CHUNK_SIZE, INT_MAX)); }

  // Null for an absent record, unless it is to be created. The directory grows to just cover the index.
  Record* getPtr(int index, bool create) {
    if (!create) return const_cast<Record*>(find(index));
    Record* chunk = chunkOf(index);
    if (chunk == nullptr) [[unlikely]]
      chunk = allocateChunk(index >> CHUNK_BITS);
    return &chunk[index & (CHUNK_SIZE - 1)];
  }

  const Record* find(int index) const {
    const Record* chunk = chunkOf(index);
    if (chunk == nullptr) return nullptr;
    const Record& record = chunk[index & (CHUNK_SIZE - 1)];
    return isPresent(record) ? &record : nullptr;
  }

  // Calls visit(index, record) for every present record, in ascending order, at no cost for absent chunks.
  // The visitor may change and add records; it may or may not meet the added ones.
  template <typename Visitor>
  void forEach(Visitor&& visit) {
    for (int number = 0; number < myUsedChunkEnd; number++) {
      Record* chunk = myChunks[number];
      if (chunk == nullptr) continue;
      for (int slot = 0; slot < CHUNK_SIZE; slot++) {
        if (isPresent(chunk[slot])) visit(number << CHUNK_BITS | slot, chunk[slot]);
      }
    }
  }

  void growDirectory(int chunkCount) {
    if (chunkCount > myReservedChunks) {
      const int reserved = std::max(chunkCount, 2 * myReservedChunks);
      RawArray<Record*> chunks = allocateRaw<Record*>(reserved, Fill::Zero);
      std::copy_n(myChunks.get(), myUsedChunkEnd, chunks.get());
      myChunks = std::move(chunks);
      myReservedChunks = reserved;
    }
    myChunkCount = std::max(myChunkCount, chunkCount);
  }

  // Frees every chunk. The directory keeps its length.
  void clear() {
    for (int number = 0; number < myUsedChunkEnd; number++) delete[] std::exchange(myChunks[number], nullptr);
    myUsedChunkEnd = 0;
    myAllocatedChunks = 0;
  }

  // The directory and the chunks, without what records own.
  int64_t getAllocatedBytes() const {
    return int64_t{myChunkCount} * int64_t{sizeof(Record*)} +
           int64_t{myAllocatedChunks} * int64_t{CHUNK_SIZE * sizeof(Record)};
  }

 private:
  bool isPresent(const Record& record) const {
    if constexpr (requires { record.myStamp; }) {
      return record.myStamp != myDefault.myStamp;
    } else {
      return record != myDefault;
    }
  }

  Record* chunkOf(int index) const {
    const unsigned number = static_cast<unsigned>(index) >> CHUNK_BITS;
    return number < static_cast<unsigned>(myChunkCount) ? myChunks[number] : nullptr;
  }

  [[gnu::noinline]] Record* allocateChunk(int number) {
    R_ASSERT(number >= 0);
    if (number >= myChunkCount) growDirectory(number + 1);
    auto chunk = std::make_unique_for_overwrite<Record[]>(CHUNK_SIZE);
    std::fill_n(chunk.get(), CHUNK_SIZE, myDefault);
    myUsedChunkEnd = std::max(myUsedChunkEnd, number + 1);
    myAllocatedChunks++;
    return myChunks[number] = chunk.release();
  }

  RawArray<Record*> myChunks;
  int myChunkCount;        // the length of the directory
  int myReservedChunks;    // the room behind myChunks, which doubles
  int myUsedChunkEnd = 0;  // no chunk is allocated from here on
  int myAllocatedChunks = 0;
  Record myDefault;
};
