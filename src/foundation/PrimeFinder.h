#pragma once

#include <cstdint>

// The capacities of hash tables. Slot order reaches snapshot files, so the table must not change.
class PrimeFinder {
 public:
  static constexpr int PRIME_CAPACITIES_COUNT = 245;
  static constexpr int LARGEST_PRIME = 2147483647;
  static const int PRIME_CAPACITIES[PRIME_CAPACITIES_COUNT];

  // The index of the value in the table, or else ~(the number of smaller entries).
  static int binary_search(int value);

  // The smallest entry that is not below `wanted`; std::bad_alloc when there is none.
  static int nextPrime(int64_t wanted);
};
