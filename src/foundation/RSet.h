#pragma once

#include "foundation/RMap.h"

// The hash set of numbers or pointers, with the slot order and the rules of RMap. Asking for the key 0 (or null), or
// removing it, is an internal error.
template <typename K>
class RSet {
  struct Nothing {};
  using Map = RMap<K, Nothing>;

  struct Iterator {
    const K& operator*() const { return (*entry).first; }
    void operator++() { ++entry; }
    bool operator==(const Iterator& other) const { return entry == other.entry; }

    decltype(std::declval<const Map&>().begin()) entry;
  };

 public:
  explicit RSet(int requestedCapacity = 10) : myMap(requestedCapacity) { R_ASSERT(requestedCapacity >= 1); }

  int size() const { return myMap.size(); }
  int capacity() const { return myMap.capacity(); }
  bool isEmpty() const { return myMap.isEmpty(); }
  bool contains(K key) const { return get_index(key) >= 0; }

  // The slot that holds the key, or -1.
  int get_index(K key) const {
    R_ASSERT(key != K());
    return myMap.get_index(key);
  }

  // True if the key is new.
  bool add(K key) {
    const int before = size();
    myMap.put(key, {});
    return size() > before;
  }

  void remove(K key) {
    if (const int slot = get_index(key); slot >= 0) myMap.removeAt(slot);
  }

  // Empties the set and returns to its first capacity.
  void clear() { myMap.clearMap(); }

  Iterator begin() const { return {myMap.begin()}; }
  Iterator end() const { return {myMap.end()}; }

 private:
  Map myMap;
};
