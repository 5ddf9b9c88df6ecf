#pragma once

#include "foundation/RString.h"
#include "foundation/RVector.h"
#include "foundation/RawMemory.h"

// The int tables of the heap analysis. None is thread-safe; all throw std::bad_alloc when memory runs out.

// A sparse array over all non-negative indexes. It costs memory only for the chunks that were written to.
class BigIntArray64 {
 public:
  static constexpr int CHUNK_SIZE = 1 << 20;

  explicit BigIntArray64(int defaultValue = 0) : myDefaultValue(defaultValue) {}

  int get(int index) const {
    const int* chunk = findBuffer(index);
    return chunk != nullptr ? chunk[offsetInChunk(index)] : myDefaultValue;
  }

  // A negative index is fatal.
  void set(int index, int value) { getBuffer(index, true)[offsetInChunk(index)] = value; }

  // The chunk that holds the index; null if it is absent and not to be created.
  int* getBuffer(int index, bool create) {
    int* chunk = const_cast<int*>(findBuffer(index));
    return chunk == nullptr && create ? createChunk(index) : chunk;
  }

  const int* findBuffer(int index) const {
    const unsigned number = static_cast<unsigned>(index) / CHUNK_SIZE;
    return number < static_cast<unsigned>(myChunks.size()) ? myChunks.data()[number].get() : nullptr;
  }

  static int offsetInChunk(int index) { return index & (CHUNK_SIZE - 1); }

 private:
  int* createChunk(int index);

  RVector<RawArray<int>> myChunks;
  int myDefaultValue;
};

// A zero-filled array that is allocated whole, with a log line before and after. Indexes are not checked.
class BigIntArray64Presized {
 public:
  // A size that is negative or above RPresizedVector's limit fails like an allocation.
  BigIntArray64Presized(const RString& name, int size);

  int size() const { return myElements.size(); }
  int* data() { return myElements.data(); }
  const int* data() const { return myElements.data(); }
  int& operator[](int index) { return data()[index]; }
  int operator[](int index) const { return data()[index]; }

 private:
  RPresizedVector<int> myElements;
};

// Reads a run of ints, from a sparse array or from a plain one, which must stay unchanged meanwhile.
class BigIntArrayIterator64 {
 public:
  BigIntArrayIterator64() = default;

  // Positions in absent chunks are skipped.
  BigIntArrayIterator64(const BigIntArray64& array, int start, int count)
      : myArray(&array), myStart(start), myPosition(start), myBufferEnd(start), myEnd(start + count) {}

  BigIntArrayIterator64(const int* buffer, int count) : myBufferEnd(count), myEnd(count), myNext(buffer) {}

  // False at the end of the run.
  bool next(int& value) {
    if (myPosition == myBufferEnd && !fetchChunk()) return false;
    myPosition++;
    value = *myNext++;
    return true;
  }

  // Where in the run the last value stood; skipped positions count.
  int lastIndex() const { return myPosition - 1 - myStart; }

 private:
  bool fetchChunk() {
    for (; myPosition < myEnd; myPosition = myBufferEnd) {
      const int offset = BigIntArray64::offsetInChunk(myPosition);
      myBufferEnd = myPosition + std::min(myEnd - myPosition, BigIntArray64::CHUNK_SIZE - offset);
      if (const int* chunk = myArray->findBuffer(myPosition)) {
        myNext = chunk + offset;
        return true;
      }
    }
    return false;
  }

  const BigIntArray64* myArray = nullptr;
  int myStart = 0;
  int myPosition = 0;
  int myBufferEnd = 0;  // the positions before this one can be read through myNext
  int myEnd = 0;
  const int* myNext = nullptr;
};
