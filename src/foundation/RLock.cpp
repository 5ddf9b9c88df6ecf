#include "foundation/RLock.h"

#include "foundation/Immortal.h"

RLock& ourLock = immortal<RLock>("ourLock");
