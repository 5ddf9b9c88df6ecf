#pragma once

#include <bit>
#include <cstdint>

#include "db/Records.h"

// A choice of built-in tables: bit i stands for the table with the id i. Other bits are ignored.
class TableSet {
 public:
  constexpr explicit TableSet(int32_t bits = 0) : myBits(bits & ((1 << TABLE_COUNT) - 1)) {}

  static constexpr TableSet all() { return TableSet(-1); }

  constexpr bool contains(Table table) const { return (myBits >> static_cast<int>(table) & 1) != 0; }
  constexpr int size() const { return std::popcount(myBits); }

 private:
  uint32_t myBits;
};
