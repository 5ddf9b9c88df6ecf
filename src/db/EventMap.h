#pragma once

#include "foundation/RMap.h"

struct EventMap {
  // From an event id to its row of the "event" table, for as long as that row lives. Needs ourLock.
  static RMap<int, int>& ourEventID2RowIndex;
};
