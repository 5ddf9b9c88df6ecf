#pragma once

#include "foundation/RString.h"
#include "foundation/RVector.h"
#include "foundation/Relaxed.h"
#include "options/AgentState.h"
#include "options/ProbeActivity.h"

class ProbeDescriptor;

// A top-level probe class together with its inner classes: what is switched on and off as one.
// Made by Probes::findOrCreateTopProbe and never freed. The lists and the flag need ourLock.
struct TopProbe {
  const RString name;  // dotted
  Relaxed<PROBE_ACTIVITY_MODE> mode;
  RVector<ProbeDescriptor*> descriptors = {};  // not owned
  RVector<int> eventTableIndices = {};         // also the error codes of tables that could not be created
  bool hasBeenEmptied = false;  // the hook has taken the callbacks out of one of its classes, at some time

  // Whether it is to record nothing at this moment. Needs no lock.
  bool isOff() const {
    const PROBE_ACTIVITY_MODE now = mode;
    return now == PROBE_ACTIVITY_MODE::Off || (now == PROBE_ACTIVITY_MODE::Auto && !isModeAutoProbesActive());
  }
};
