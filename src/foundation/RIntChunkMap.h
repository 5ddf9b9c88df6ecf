#pragma once

#include <algorithm>
#include <atomic>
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
// Running out of memory throws std::bad_alloc and loses nothing.
//
// Not thread-safe, but for one use: find() may run on any thread without the lock while the lock holder adds records.
// The reader sees a chunk only once it is filled, and a directory that is replaced stays readable until the map is
// destroyed, so a reader that has just loaded it never reads freed memory. What the reader makes of a record's fields
// is its own concern; clear() and destruction need every such reader gone. The directories that are kept take less
// room together than the one in use, since each replacement at least doubles the room.
template <typename Record>
class RIntChunkMap {
 public:
  static constexpr int CHUNK_BITS = 8;
  static constexpr int CHUNK_SIZE = 1 << CHUNK_BITS;

  // A long directory costs no memory until it is used.
  explicit RIntChunkMap(int chunkCount, Record defaultRecord = Record())
      : myDirectory(std::make_unique<Directory>(chunkCount, nullptr)),
        myPublishedDirectory(myDirectory.get()),
        myChunkCount(chunkCount),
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

  // Needs no lock; see above.
  const Record* find(int index) const {
    const Directory& directory = *myPublishedDirectory.load(std::memory_order_acquire);
    const unsigned number = static_cast<unsigned>(index) >> CHUNK_BITS;
    if (number >= static_cast<unsigned>(directory.room)) return nullptr;
    const Record* chunk = std::atomic_ref(directory.chunks[number]).load(std::memory_order_acquire);
    if (chunk == nullptr) return nullptr;
    const Record& record = chunk[index & (CHUNK_SIZE - 1)];
    return isPresent(record) ? &record : nullptr;
  }

  // Calls visit(index, record) for every present record, in ascending order, at no cost for absent chunks.
  // The visitor may change and add records; it may or may not meet the added ones.
  template <typename Visitor>
  void forEach(Visitor&& visit) {
    for (int number = 0; number < myUsedChunkEnd; number++) {
      Record* chunk = myDirectory->chunks[number];
      if (chunk == nullptr) continue;
      for (int slot = 0; slot < CHUNK_SIZE; slot++) {
        if (isPresent(chunk[slot])) visit(number << CHUNK_BITS | slot, chunk[slot]);
      }
    }
  }

  void growDirectory(int chunkCount) {
    if (chunkCount > myDirectory->room) {
      auto grown = std::make_unique<Directory>(std::max(chunkCount, 2 * myDirectory->room), std::move(myDirectory));
      std::copy_n(grown->replaced->chunks.get(), myUsedChunkEnd, grown->chunks.get());
      myDirectory = std::move(grown);
      // After the copy: a reader that finds the new directory finds the chunks in it.
      myPublishedDirectory.store(myDirectory.get(), std::memory_order_release);
    }
    myChunkCount = std::max(myChunkCount, chunkCount);
  }

  // Frees every chunk. The directory keeps its length.
  void clear() {
    for (int number = 0; number < myUsedChunkEnd; number++) {
      delete[] std::exchange(myDirectory->chunks[number], nullptr);
    }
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

  // The chunks, as many as there is room for; null where none is allocated. Those from myChunkCount on are all null.
  struct Directory {
    Directory(int room, std::unique_ptr<Directory> replaced)
        : chunks(allocateRaw<Record*>(room, Fill::Zero)), room(room), replaced(std::move(replaced)) {}

    RawArray<Record*> chunks;
    const int room;
    const std::unique_ptr<Directory> replaced;  // kept for the readers without the lock
  };

  // For the lock holder.
  Record* chunkOf(int index) const {
    const unsigned number = static_cast<unsigned>(index) >> CHUNK_BITS;
    return number < static_cast<unsigned>(myChunkCount) ? myDirectory->chunks[number] : nullptr;
  }

  [[gnu::noinline]] Record* allocateChunk(int number) {
    R_ASSERT(number >= 0);
    if (number >= myChunkCount) growDirectory(number + 1);
    auto chunk = std::make_unique_for_overwrite<Record[]>(CHUNK_SIZE);
    std::fill_n(chunk.get(), CHUNK_SIZE, myDefault);
    myUsedChunkEnd = std::max(myUsedChunkEnd, number + 1);
    myAllocatedChunks++;
    // After the records: a reader that finds the chunk finds them.
    std::atomic_ref(myDirectory->chunks[number]).store(chunk.get(), std::memory_order_release);
    return chunk.release();
  }

  std::unique_ptr<Directory> myDirectory;
  std::atomic<const Directory*> myPublishedDirectory;  // the same, for find()
  int myChunkCount;                                    // the length of the directory; its room doubles
  int myUsedChunkEnd = 0;                              // no chunk is allocated from here on
  int myAllocatedChunks = 0;
  Record myDefault;
};
