#pragma once

#include <atomic>

#include "db/DB.h"

// An event table of the agent's own, which is created when it is first needed.
class TableWrapper {
 public:
  constexpr explicit TableWrapper(const char* description) : myDescription(description) {}

  // The table's id, or a negative EventTableError. Only a lack of memory is tried again. Any thread; takes ourLock to
  // create the table.
  int getTableIndex();

 private:
  static constexpr int NOT_CREATED = EVENT_TABLE_OUT_OF_MEMORY;

  const char* const myDescription;
  std::atomic<int> myIndex = NOT_CREATED;
};
