#include "db/EventMap.h"

#include "foundation/Immortal.h"

// Starts small, since most JVMs record few events or none.
RMap<int, int>& EventMap::ourEventID2RowIndex = immortal<RMap<int, int>>(1000);
