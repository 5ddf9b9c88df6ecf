#pragma once

#include <cstdint>

#include "db/DBTable.h"
#include "foundation/RMap.h"
#include "foundation/RSet.h"
#include "threads/ThreadInfo.h"

// For the tables that keep totals per thread and key, with a map from the key to the row. A key has a field `trn`, and
// `emptyRow()` answers its record with totals of 0. Needs ourLock.

inline int hashKeyFields(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return static_cast<int>(((a * 29 + b) * 29 + c) * 29 + d);
}

template <typename Key, typename Record>
int findOrAddRow(RMap<Key, int>& key2Index, DBTable<Record>& table, const Key& key) {
  int& index = key2Index.getOrInsert(key);
  if (index == 0) index = table.addRow(key.emptyRow());
  return index;
}

// Deletes the rows of the threads, after `addTotals(target, row)` has added each to that of ourOldestFinishedThreads.
template <typename Key, typename Record, typename AddTotals>
void mergeRowsOfThreads(RMap<Key, int>& key2Index, DBTable<Record>& table, const RSet<int>& trns, AddTotals addTotals) {
  RVector<Key> keys;
  for (const auto [key, index] : key2Index) {
    if (trns.contains(key.trn)) keys.push(key);
  }
  for (Key key : keys) {
    const int index = key2Index.remove(key);
    key.trn = ourOldestFinishedThreads->myTRN;
    addTotals(table.changeRow(findOrAddRow(key2Index, table, key)), table.getRow(index));
    table.deleteRow(index);
  }
}
