#pragma once

#include "classfile/ClassFile.h"
#include "probes/ProbeDescriptor.h"

// Weaves a probe into those methods of a class that one of `includedPatterns` names and none of `excludedPatterns`
// does. Both are indexes of the probe's patterns that accept the class. The woven code calls `callee`: the probe's
// class, or a forwarder of it. True if a method was woven; each of those is marked in the method table. Needs ourLock.
//
// A method that cannot be woven is logged and left as it was, though the class may have gained constants.
bool instrumentClassByProbeDescriptor(const ProbeDescriptor& probe, const RString& callee,
                                      std::span<const int> includedPatterns, std::span<const int> excludedPatterns,
                                      ClassFile& classFile);
