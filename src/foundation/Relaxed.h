#pragma once

#include <atomic>

// A value that other threads read without a lock, and that orders nothing else. Reads and writes are whole, and cost
// what plain ones do.
template <typename T>
class Relaxed {
 public:
  constexpr Relaxed(T value = T()) : myValue(value) {}

  operator T() const { return get(); }
  T get() const { return myValue.load(std::memory_order_relaxed); }
  void operator=(T value) { myValue.store(value, std::memory_order_relaxed); }

  // Not one atomic step: for a value with one writer at a time.
  void operator+=(T amount) { *this = get() + amount; }

 private:
  std::atomic<T> myValue;
};
