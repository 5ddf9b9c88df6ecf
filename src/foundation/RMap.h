#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "foundation/Failure.h"
#include "foundation/Hash.h"
#include "foundation/PrimeFinder.h"
#include "foundation/RawMemory.h"

// The hash map: open addressing with double hashing over prime capacities (see Hash.h for keys). Any key is allowed,
// 0 too. What a pointer key or value points to stays the caller's. Not thread-safe.
//
// A walk goes in slot order, which reaches snapshot files: the probe sequence must not change. Removing during a walk
// is fine; inserting may move every entry, and throws std::bad_alloc with the map unchanged.
//
//   for (auto [key, value] : map) ...   // `value` is a reference
template <typename K, typename V>
class RMap {
  enum class State : uint8_t { Free = 0, Full, Removed };

  template <typename Map, typename Value>
  class Iterator {
   public:
    Iterator(Map* map, int slot) : myMap(map), mySlot(map->nextFullSlot(slot)) {}
    std::pair<const K&, Value&> operator*() const { return {myMap->keyAt(mySlot), myMap->valueAt(mySlot)}; }
    void operator++() { mySlot = myMap->nextFullSlot(mySlot + 1); }
    bool operator==(const Iterator& other) const { return mySlot == other.mySlot; }

   private:
    Map* myMap;
    int mySlot;
  };

 public:
  // A large table costs no memory until it is used.
  explicit RMap(int requestedCapacity = 10)
      : myRequestedCapacity(requestedCapacity), mySlots(PrimeFinder::nextPrime(requestedCapacity)) {}

  // A map that was moved from may only be cleared, assigned to or destroyed.
  RMap(RMap&&) noexcept = default;
  RMap& operator=(RMap&&) noexcept = default;

  int size() const { return mySlots.size; }
  int capacity() const { return mySlots.capacity; }
  bool isEmpty() const { return size() == 0; }

  bool contains(const K& key) const { return get_index(key) >= 0; }

  // The key's value in place, or null.
  V* find(const K& key) { return const_cast<V*>(std::as_const(*this).find(key)); }
  const V* find(const K& key) const {
    const int slot = get_index(key);
    return slot < 0 ? nullptr : &valueAt(slot);
  }

  V get(const K& key, V absent = V()) const {
    const V* value = find(key);
    return value != nullptr ? *value : absent;
  }

  // Inserts, or replaces both the stored key and its value.
  void put(K key, V value) {
    const int slot = insertion_index(key);
    if (slot >= 0) return insert(slot, std::move(key), std::move(value));
    mySlots.keys[~slot] = std::move(key);
    valueAt(~slot) = std::move(value);
  }

  // The key's value in place; an absent key is inserted with V().
  V& getOrInsert(const K& key) {
    const int slot = insertion_index(key);
    if (slot < 0) return valueAt(~slot);
    insert(slot, key, V());
    return *find(key);
  }

  // Returns the value that the key had, or V().
  V remove(const K& key) {
    const int slot = get_index(key);
    return slot < 0 ? V() : removeAt(slot);
  }

  V removeAt(int slot) {
    R_ASSERT(isFull(slot));
    V value = std::move(valueAt(slot));
    mySlots.vacate(slot);
    return value;
  }

  // Empties the map and returns to its first capacity.
  void clearMap() { mySlots = Slots(PrimeFinder::nextPrime(myRequestedCapacity)); }

  // The slot that holds the key, or -1.
  int get_index(const K& key) const {
    for (Probe probe(key, capacity());; probe.advance()) {
      const State state = mySlots.states[probe.slot];
      if (state == State::Free) return -1;
      if (state == State::Full && rmap_equal(keyAt(probe.slot), key)) return probe.slot;
    }
  }

  // The slot where the key would be inserted, or ~slot if it is there already.
  int insertion_index(const K& key) const {
    Probe probe(key, capacity());
    const int home = probe.slot;
    for (int reusable = -1;; probe.advance()) {
      const State state = mySlots.states[probe.slot];
      if (state == State::Free) return reusable >= 0 ? reusable : probe.slot;
      if (state == State::Full && rmap_equal(keyAt(probe.slot), key)) return ~probe.slot;
      if (state == State::Removed && reusable < 0 && probe.slot != home) reusable = probe.slot;
    }
  }

  bool isFull(int slot) const { return slot >= 0 && slot < capacity() && mySlots.states[slot] == State::Full; }
  // These need a full slot.
  const K& keyAt(int slot) const { return mySlots.keys[slot]; }
  V& valueAt(int slot) { return mySlots.values[slot]; }
  const V& valueAt(int slot) const { return mySlots.values[slot]; }

  Iterator<RMap, V> begin() { return {this, 0}; }
  Iterator<RMap, V> end() { return {this, capacity()}; }
  Iterator<const RMap, const V> begin() const { return {this, 0}; }
  Iterator<const RMap, const V> end() const { return {this, capacity()}; }

 private:
  // The capacity is prime, so the sequence visits every slot; one of them is always free.
  struct Probe {
    Probe(const K& key, int tableCapacity)
        : capacity(tableCapacity), hash(rmap_hashCode(key) & INT32_MAX), slot(static_cast<int>(hash % capacity)) {}

    void advance() {
      if (step == 0) step = static_cast<int>(hash % (capacity - 2)) + 1;
      slot -= step;
      if (slot < 0) slot += static_cast<int>(capacity);
    }

    uint32_t capacity;
    uint32_t hash;
    int slot;
    int step = 0;
  };

  // The arrays. Only full slots hold constructed keys and values.
  struct Slots {
    Slots() = default;
    explicit Slots(int count)
        : capacity(count),
          free(count),
          states(allocateRaw<State>(count, Fill::Zero)),
          keys(allocateRaw<K>(count)),
          values(allocateRaw<V>(count)) {}
    Slots(Slots&& other) noexcept { swap(other); }

    Slots& operator=(Slots&& other) noexcept {
      swap(other);
      return *this;
    }

    ~Slots() {
      if constexpr (!std::is_trivially_destructible_v<K> || !std::is_trivially_destructible_v<V>) {
        for (int slot = 0; size > 0; slot++) {
          if (states[slot] == State::Full) vacate(slot);
        }
      }
    }

    void swap(Slots& other) {
      std::swap(capacity, other.capacity);
      std::swap(size, other.size);
      std::swap(free, other.free);
      states.swap(other.states);
      keys.swap(other.keys);
      values.swap(other.values);
    }

    void fill(int slot, K&& key, V&& value) {
      std::construct_at(&keys[slot], std::move(key));
      std::construct_at(&values[slot], std::move(value));
      if (states[slot] == State::Free) free--;
      states[slot] = State::Full;
      size++;
    }

    void vacate(int slot) {
      std::destroy_at(&keys[slot]);
      std::destroy_at(&values[slot]);
      states[slot] = State::Removed;
      size--;
    }

    int capacity = 0;
    int size = 0;
    int free = 0;
    RawArray<State> states;
    RawArray<K> keys;
    RawArray<V> values;
  };

  int nextFullSlot(int slot) const {
    while (slot < capacity() && mySlots.states[slot] != State::Full) slot++;
    return slot;
  }

  void insert(int slot, K key, V value) {
    const bool overfull = size() >= int64_t{capacity()} * 6 / 10;
    const bool crowdedByRemoved = mySlots.free - 1 <= capacity() / 8;
    if (!overfull && !crowdedByRemoved) return mySlots.fill(slot, std::move(key), std::move(value));

    Slots fresh(overfull ? PrimeFinder::nextPrime(int64_t{capacity()} * 2) : capacity());
    mySlots.fill(slot, std::move(key), std::move(value));
    rehash(std::move(fresh));
  }

  [[gnu::noinline]] void rehash(Slots&& fresh) {
    Slots old = std::exchange(mySlots, std::move(fresh));
    for (int slot = old.capacity - 1; slot >= 0; slot--) {
      if (old.states[slot] != State::Full) continue;
      mySlots.fill(insertion_index(old.keys[slot]), std::move(old.keys[slot]), std::move(old.values[slot]));
    }
  }

  int myRequestedCapacity;
  Slots mySlots;
};
