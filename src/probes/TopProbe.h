#pragma once

#include "foundation/RString.h"
#include "foundation/RVector.h"
#include "foundation/Relaxed.h"
#include "options/ProbeActivity.h"

class ProbeDescriptor;

// A top-level probe class together with its inner classes: what is switched on and off as one.
// Made by Probes::findOrCreateTopProbe and never freed. The two lists need ourLock.
struct TopProbe {
  const RString name;  // dotted
  Relaxed<PROBE_ACTIVITY_MODE> mode;
  RVector<ProbeDescriptor*> descriptors = {};  // not owned
  RVector<int> eventTableIndices = {};         // also the error codes of tables that could not be created
};
