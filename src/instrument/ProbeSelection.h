#pragma once

#include "classfile/ClassFile.h"
#include "probes/ProbeDescriptor.h"

// What the registered probes want of a class that is being loaded. Needs ourLock.

// The probe whose own class this is, provided that it is switched off; else null. The name is internal.
const ProbeDescriptor* findInactiveProbe(const RString& className);

// Whether an including pattern of some other class's probe reaches this name.
bool isNamedByProbe(const RString& dottedName);

// The indexes of a probe's patterns that accept a class.
struct PatternSelection {
  RVector<int> included;
  RVector<int> excluded;
};

PatternSelection selectPatterns(const ProbeDescriptor& probe, const RString& dottedName, const ClassFile& classFile);
