#pragma once

#include "foundation/RString.h"
#include "foundation/RVector.h"
#include "probes/TopProbe.h"

// The registry of probes. Needs ourLock.
class Probes {
 public:
  // In order of creation; it never shrinks.
  static RVector<TopProbe*>& ourTopProbes;

  // The class name is dotted or internal. A new top probe starts in the mode that the options give it.
  static TopProbe* findOrCreateTopProbe(const RString& probeClassName);
};
