#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>

#include "foundation/Failure.h"
#include "foundation/RawMemory.h"

// Reports a bad index or size through Logger::error.
[[noreturn, gnu::cold]] void rvectorFail(const char* op, int index, int size);

inline void rvectorCheckIndex(const char* op, int index, int size) {
  if (static_cast<unsigned>(index) >= static_cast<unsigned>(size)) rvectorFail(op, index, size);
}

// The growable array. It holds its elements by value, the first N of them inside the object, and doubles when full.
// Every index is checked. Growth moves the elements, and throws std::bad_alloc with the vector unchanged.
// A pointer element is never deleted; hold a unique_ptr for that. Not thread-safe.
template <typename T, int N = 10>
class RVector {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  RVector() {}  // not "= default": value-initialisation would zero the inline slots

  // An empty vector with room for `capacity` elements.
  explicit RVector(int capacity) {
    if (capacity < 1) rvectorFail("rvector::rvector", capacity, -1);
    reserve(capacity);
  }

  RVector(std::initializer_list<T> elements) : RVector() { append({elements.begin(), elements.size()}); }
  RVector(const RVector& other) : RVector() { append(other); }
  RVector(RVector&& other) noexcept { takeFrom(other); }
  ~RVector() { release(); }

  RVector& operator=(const RVector& other) {
    if (this != &other) {
      clear();
      append(other);
    }
    return *this;
  }

  RVector& operator=(RVector&& other) noexcept {
    if (this != &other) {
      release();
      takeFrom(other);
    }
    return *this;
  }

  int size() const { return mySize; }
  int capacity() const { return myCapacity; }
  bool isEmpty() const { return mySize == 0; }

  // With these a vector converts to a std::span by itself.
  T* data() { return myData; }
  const T* data() const { return myData; }
  T* begin() { return myData; }
  const T* begin() const { return myData; }
  T* end() { return myData + mySize; }
  const T* end() const { return myData + mySize; }

  T& operator[](int index) { return at("rvector::[]", index); }
  const T& operator[](int index) const { return at("rvector::[]", index); }
  const T& get(int index) const { return at("rvector::get", index); }
  void set(int index, T value) { at("rvector::set", index) = std::move(value); }

  T& peek() { return last("rvector::peek"); }
  const T& peek() const { return last("rvector::peek"); }

  // The position of the first equal element, or -1.
  int indexOf(const T& value) const {
    const T* found = std::find(begin(), end(), value);
    return found == end() ? -1 : static_cast<int>(found - begin());
  }

  bool contains(const T& value) const { return indexOf(value) >= 0; }
  bool operator==(const RVector& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }

  // Returns the new element.
  T& push(T value) {
    if (mySize == myCapacity) [[unlikely]]
      growBy(1);
    return *std::construct_at(myData + mySize++, std::move(value));
  }

  T pop() {
    T value = std::move(last("rvector::pop"));
    truncate(mySize - 1);
    return value;
  }

  // The elements must not be this vector's own, here and in insert().
  void append(std::span<const T> elements) {
    if (elements.size() > static_cast<size_t>(myCapacity - mySize)) growBy(elements.size());
    std::uninitialized_copy(elements.begin(), elements.end(), end());
    mySize += static_cast<int>(elements.size());
  }

  void insert(int index, std::span<const T> elements) {
    if (index < 0 || index > mySize) rvectorFail("rvector::insert", index, mySize);
    const int oldSize = mySize;
    append(elements);
    std::rotate(begin() + index, begin() + oldSize, end());
  }

  void insert(int index, T value) {
    if (index < 0 || index > mySize) rvectorFail("rvector::insert", index, mySize);
    push(std::move(value));
    std::rotate(begin() + index, end() - 1, end());
  }

  // Removes [fromIndex, toIndex) and keeps the order of the rest.
  void removeRange(int fromIndex, int toIndex) {
    if (toIndex < 0 || toIndex > mySize) rvectorFail("rvector::removeRange/toIndex", toIndex, mySize);
    if (fromIndex < 0 || fromIndex > toIndex) rvectorFail("rvector::removeRange/fromIndex", fromIndex, mySize);
    if (fromIndex == toIndex) return;
    std::move(begin() + toIndex, end(), begin() + fromIndex);
    truncate(mySize - (toIndex - fromIndex));
  }

  void removeAt(int index) { removeRange(index, index + 1); }

  template <typename Predicate>
  void removeIf(Predicate predicate) {
    truncate(static_cast<int>(std::remove_if(begin(), end(), predicate) - begin()));
  }

  // Keeps the capacity.
  void clear() { truncate(0); }

  // New elements are value-initialised: 0, null or empty.
  void resize(int size) {
    if (size < 0) rvectorFail("rvector::resize", size, mySize);
    if (size <= mySize) return truncate(size);
    if (size > myCapacity) growBy(size - mySize);
    std::uninitialized_value_construct(end(), myData + size);
    mySize = size;
  }

  void reserve(int capacity) {
    if (capacity <= myCapacity) return;
    RawArray<T> storage = allocateRaw<T>(capacity);
    std::uninitialized_move(begin(), end(), storage.get());
    release();
    myData = storage.release();
    myCapacity = capacity;
  }

 protected:
  T& at(const char* op, int index) const {
    rvectorCheckIndex(op, index, mySize);
    return myData[index];
  }

 private:
  static_assert(N > 0);

  T* inlineSlots() { return reinterpret_cast<T*>(myInline); }
  bool isInline() const { return myCapacity == N; }

  T& last(const char* op) const {
    if (mySize < 1) rvectorFail(op, mySize, -1);
    return myData[mySize - 1];
  }

  [[gnu::noinline]] void growBy(size_t count) {
    if (count > static_cast<size_t>(INT_MAX - mySize)) throw std::bad_alloc();
    const int doubled = myCapacity > INT_MAX / 2 ? INT_MAX : 2 * myCapacity;
    reserve(std::max(doubled, mySize + static_cast<int>(count)));
  }

  void truncate(int size) {
    std::destroy(myData + size, end());
    mySize = size;
  }

  // Destroys the elements and frees the storage; the caller sets the fields anew.
  void release() {
    std::destroy(begin(), end());
    if (!isInline()) FreeDeleter()(myData);
  }

  void takeFrom(RVector& other) {
    mySize = other.mySize;
    if (other.isInline()) {
      myData = inlineSlots();
      std::uninitialized_move(other.begin(), other.end(), myData);
      other.clear();
    } else {
      myData = std::exchange(other.myData, other.inlineSlots());
      other.mySize = 0;
    }
    myCapacity = std::exchange(other.myCapacity, N);
  }

  int mySize = 0;
  int myCapacity = N;
  T* myData = inlineSlots();
  alignas(T) unsigned char myInline[N * sizeof(T)];
};

// The usual vector for texts. Like RVector, it never deletes what an element points to.
template <typename T>
class RVectorSafe : public RVector<T, 10> {
 public:
  using RVector<T, 10>::RVector;

  void set(int index, T value) { this->at("rvectorsafe::set", index) = std::move(value); }
  void sort() { std::sort(this->begin(), this->end()); }
};

// A zero-filled table of numbers with a fixed length. Every index is checked.
template <typename T>
class RPresizedVector {
 public:
  static constexpr int MAX_SIZE = 0x1fffffff;

  // A size above MAX_SIZE throws std::bad_alloc, on both word sizes.
  explicit RPresizedVector(int size) : mySize(size) {
    static_assert(std::is_trivial_v<T>);
    if (size < 0) rvectorFail("p_vector::p_vector", size, -1);
    if (size > MAX_SIZE) throw std::bad_alloc();
    myData = allocateRaw<T>(size, Fill::Zero);
  }

  int size() const { return mySize; }
  T* data() { return myData.get(); }
  const T* data() const { return myData.get(); }
  T* begin() { return data(); }
  const T* begin() const { return data(); }
  T* end() { return data() + mySize; }
  const T* end() const { return data() + mySize; }

  T& operator[](int index) { return at("p_vector::[]", index); }
  const T& operator[](int index) const { return at("p_vector::[]", index); }
  T get(int index) const { return at("p_vector::get", index); }
  void set(int index, T value) { at("p_vector::set", index) = value; }

 private:
  T& at(const char* op, int index) const {
    rvectorCheckIndex(op, index, mySize);
    return myData[index];
  }

  int mySize;
  RawArray<T> myData;
};
